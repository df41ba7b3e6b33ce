// Which physical devices may be opened for a set of requirements, and in which order to try them.
#pragma once

#include <string>
#include <vector>

#include "vulkan/DeviceMatch.h"
#include "vulkan/DeviceRequirements.h"
#include "vulkan/VulkanPhysicalDevice.h"

namespace vorn::DeviceSelection {

bool Matches(const VulkanPhysicalDevice& device, const DeviceMatch& match);

// Why the device may not be opened (the text starts with the closing quote of the device name,
// as logged after "Not allowing '<name>"); empty when it may.
std::string RejectionReason(const VulkanPhysicalDevice& device, const DeviceRequirements& requirements,
                            const DeviceMatch* match);

// True when `a` should be tried before `b`: discrete first, then a "gtx"/"quadro" name, then more
// device-local memory.
bool ComesBefore(const VulkanPhysicalDevice& a, const VulkanPhysicalDevice& b);

// The devices that pass every check, best first. Logs one warning per rejected device.
std::vector<const VulkanPhysicalDevice*> Candidates(const std::vector<VulkanPhysicalDevice>& devices,
                                                    const DeviceRequirements& requirements, const DeviceMatch* match);

}  // namespace vorn::DeviceSelection
