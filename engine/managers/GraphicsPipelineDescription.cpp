// Field-by-field equality and hashing of pipeline descriptions.
#include "engine/managers/GraphicsPipelineDescription.h"

#include <bit>

namespace vorn {

namespace {

class Hasher {
 public:
  // Each call folds the value into the running seed, and the shifts of the seed make the result
  // depend on the order of the calls, so equal descriptions must feed their fields in the same
  // order.
  void Add(uint64_t value) { seed_ ^= HashFnv1a64(value) + 0x9e3779b9u + (seed_ << 6) + (seed_ >> 2); }
  // 0.0 and -0.0 are equal numbers, so both hash as 0.0.
  void AddFloat(float value) { Add(std::bit_cast<uint32_t>(value == 0.0f ? 0.0f : value)); }
  // Only the format, layout and load operation of an attachment take part in the hash.
  void Add(const AttachmentDescription& attachment) {
    Add(static_cast<uint64_t>(attachment.format));
    Add(static_cast<uint64_t>(attachment.layout));
    Add(static_cast<uint64_t>(attachment.loadOp));
  }
  uint64_t Value() const { return seed_; }

 private:
  uint64_t seed_ = 0;
};

// Streams and their attributes are compared position by position, so the same streams or
// attributes in another order count as different.
bool SameStreams(const std::vector<VertexStream>& a, const std::vector<VertexStream>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].perInstance != b[i].perInstance || a[i].vertexSize != b[i].vertexSize) return false;
    if (a[i].attributes.size() != b[i].attributes.size()) return false;
    for (size_t j = 0; j < a[i].attributes.size(); ++j) {
      const VertexAttribute& x = a[i].attributes[j];
      const VertexAttribute& y = b[i].attributes[j];
      if (x.location != y.location || x.type != y.type || x.size != y.size) return false;
    }
  }
  return true;
}

}  // namespace

// Equality goes through the other description's key, so comparing two descriptions and looking one
// up by key use the same comparison in Matches.
bool GraphicsPipelineDescription::operator==(const GraphicsPipelineDescription& other) const {
  return Matches(other.Key());
}

bool GraphicsPipelineDescription::Matches(const GraphicsPipelineKey& key) const {
  return renderPass == key.renderPass && program == key.program && state == key.state &&
         SameStreams(vertexLayout, key.vertexLayout);
}

// The attachment count goes in first, so two colour lists whose values would otherwise run
// together hash differently. The depth attachment is hashed even when hasDepth is false.
uint64_t GraphicsPipelineDescription::HashRenderPass(const RenderPassDescription& description) {
  Hasher hasher;
  hasher.Add(description.colour.size());
  for (const AttachmentDescription& attachment : description.colour) hasher.Add(attachment);
  hasher.Add(description.hasDepth ? 1u : 0u);
  hasher.Add(description.depth);
  return hasher.Value();
}

uint64_t GraphicsPipelineDescription::Hash() const { return Key().Hash(); }

uint64_t GraphicsPipelineKey::Hash() const {
  Hasher hasher;
  hasher.Add(GraphicsPipelineDescription::HashRenderPass(renderPass));
  hasher.Add(HashHandle(program.Index(), program.Id()));
  // The stream count and each stream's attribute count go in before their contents. Without them,
  // layouts that split the same values differently, such as [a,b][c] and [a][b,c], would feed
  // identical sequences.
  hasher.Add(vertexLayout.size());
  for (const VertexStream& stream : vertexLayout) {
    hasher.Add(stream.perInstance ? 1u : 0u);
    hasher.Add(stream.vertexSize);
    hasher.Add(stream.attributes.size());
    for (const VertexAttribute& attribute : stream.attributes) {
      hasher.Add(attribute.location);
      hasher.Add(static_cast<uint64_t>(attribute.type));
      hasher.Add(attribute.size);
    }
  }
  const RenderState& s = state;
  for (uint64_t code :
       {s.topology, s.polygonMode, s.cullMode, s.depthBiasEnable, s.blendEnable, s.colourBlendOp, s.alphaBlendOp,
        s.srcColourFactor, s.srcAlphaFactor, s.dstColourFactor, s.dstAlphaFactor, s.writeRed, s.writeGreen, s.writeBlue,
        s.writeAlpha, s.depthTestEnable, s.depthWriteEnable, s.depthCompare, s.stencilTestEnable}) {
    hasher.Add(code);
  }
  for (uint64_t value : {s.stencilCompare, s.stencilFailOp, s.stencilPassOp, s.stencilDepthFailOp, s.stencilCompareMask,
                         s.stencilReference, s.stencilWriteMask}) {
    hasher.Add(value);
  }
  // The floats go through AddFloat rather than Add, so a state with 0.0 and one with -0.0 hash
  // alike, as == requires.
  hasher.AddFloat(s.lineWidth);
  hasher.AddFloat(s.depthBiasConstantFactor);
  hasher.AddFloat(s.depthBiasSlopeFactor);
  return hasher.Value();
}

}  // namespace vorn
