// The Linux stand-ins: XDG user folders, mount points under /media and /mnt, and the X bell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "DialogTestSupport.h"
#include "dialog/native/linux/LinuxDialogPlatform.h"

namespace vorn {
namespace {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  // Reads the old value before changing anything so the destructor can put it back, and a null
  // value removes the variable for the scope instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a std::string because the pointer from getenv may not stay
    // valid once setenv or unsetenv runs below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Undoes exactly what the constructor did: a variable that was unset before is unset again
  // rather than left with the test's value.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LinuxDialogPlatformTest, UserDirsNameTheFoldersAndTheUsualNamesFillIn) {
  const std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"  // disabled: points at home
      "XDG_TEMPLATES_DIR=\"$HOME/Vorlagen\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\n"
      "XDG_VIDEOS_DIR=\"relative/is/invalid\"\n";
  // Desktop takes the named folder, Documents and Pictures are absent and take their usual names,
  // Download naming home itself drops out altogether, Templates is not one of the six folders, the
  // absolute Music path stands as written and the relative Videos path falls back to Videos; each
  // result ends in one slash.
  EXPECT_EQ(UserFolderCandidates("/home/u/", text),
            (std::vector<std::string>{"/home/u/Schreibtisch/", "/home/u/Documents/", "/home/u/Pictures/", "/srv/music/",
                                      "/home/u/Videos/"}));
  // With no file every folder takes its usual name, and a home without a trailing slash still gets
  // exactly one separator.
  EXPECT_EQ(UserFolderCandidates("/home/u", ""),
            (std::vector<std::string>{"/home/u/Desktop/", "/home/u/Documents/", "/home/u/Downloads/",
                                      "/home/u/Pictures/", "/home/u/Music/", "/home/u/Videos/"}));
}

TEST(LinuxDialogPlatformTest, QuickAccessHasHomeAndTheUserFoldersThatExist) {
  test::TempTree tree;
  tree.Directory("home/Bilder");
  tree.Directory("home/Documents");
  tree.Directory("home/Music");
  tree.Directory("config");
  tree.File("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
  ScopedEnv home("HOME", tree.Path("home").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", tree.Path("config").c_str());
  LinuxDialogPlatform platform;
  // Home comes first, then only the candidates that exist on disk, in candidate order: Desk is
  // named but never created, and Downloads and Videos do not exist.
  EXPECT_EQ(platform.UserFolders(), (std::vector<std::string>{tree.Path("home/"), tree.Path("home/Documents/"),
                                                              tree.Path("home/Bilder/"), tree.Path("home/Music/")}));
}

TEST(LinuxDialogPlatformTest, MountPointsUnderMediaAndMntOnly) {
  const std::string mounts =
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sdb1 /media/u/USB\\040STICK vfat rw 0 0\n"
      "/dev/sdc1 /mnt ext4 rw 0 0\n"
      "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
      "/dev/sdd1 /mnt/data ext4 rw 0 0\n"
      "/dev/sde1 /mntx ext4 rw 0 0\n"
      "/dev/sdf1 /home/u/media ext4 rw 0 0\n"
      "tmpfs /media/back\\134slash tmpfs rw 0 0\n";
  // Root and /proc are left out, /mntx and /home/u/media do not count as under /mnt or /media, the
  // repeated /mnt/data appears once, and the escaped space and backslash come back as plain
  // characters.
  EXPECT_EQ(MountPointsUnderMediaAndMnt(mounts),
            (std::vector<std::string>{"/media/u/USB STICK/", "/mnt/", "/mnt/data/", "/media/back\\slash/"}));
  // Runs against the real machine, where the first volume is always root.
  EXPECT_EQ(LinuxDialogPlatform().Volumes().front(), "/");
}

TEST(LinuxDialogPlatformTest, BellRingsOnlyWithAnXDisplay) {
  const char* display = std::getenv("DISPLAY");
  const bool haveDisplay = display && display[0];
  if (haveDisplay) {
    EXPECT_TRUE(RingXBell());
  }
  {
    ScopedEnv none("DISPLAY", nullptr);
    EXPECT_FALSE(RingXBell());
  }
  {
    ScopedEnv unreachable("DISPLAY", ":59321");  // no such screen
    EXPECT_FALSE(RingXBell());
  }
  // The skip comes last so the two negative checks run on every machine, even without a display.
  if (!haveDisplay) GTEST_SKIP() << "no X display to ring";
}

}  // namespace
}  // namespace vorn
