/*
 * Turns a failed open or claim of a camera into a sentence for the user. DescribeClaimFailure
 * first asks the kernel which driver sits on the interface. When the answer, or the error code
 * together with what was bound before, points to a program, it walks /proc to name the processes
 * that have the device node open. Each lookup that fails yields an empty result rather than an
 * error, so the caller still gets a sentence, just a less specific one.
 */
#include "transport/usb/ClaimDiagnosis.h"

#include <dirent.h>
#include <fcntl.h>
#include <libusb.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#if defined(__linux__)
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#endif

#include "transport/usb/UsbContext.h"

namespace lumacord::transport::usb {
namespace {

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  return text;
}

std::string ProcessName(const std::string& pid) {
  // A process can end between the listing of /proc and this read. The stream then fails to open,
  // the name stays empty and "?" is returned.
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "?" : name;
}

bool IsNumber(const char* text) {
  // An empty string would pass the loop below without a single check, so it is refused first.
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

std::string UsbDeviceNodePath(uint8_t bus, uint8_t address) {
  // The longest result, "/dev/bus/usb/255/255", is 20 characters and a terminator, so 32 bytes
  // hold any pair of uint8_t values.
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", static_cast<unsigned>(bus),
                static_cast<unsigned>(address));
  return path;
}

std::string BoundDriver(const std::string& nodePath, uint8_t interfaceNumber) {
#if defined(__linux__)
  int fd = ::open(nodePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(nodePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  usbdevfs_getdriver query{};
  query.interface = interfaceNumber;
  std::string driver;
  // The call also fails when no driver is bound, so an empty result covers both "none" and "could
  // not ask".
  if (::ioctl(fd, USBDEVFS_GETDRIVER, &query) == 0) {
    // The name sits in a fixed-size array. Ending it here keeps the assignment below from reading
    // past it.
    query.driver[sizeof query.driver - 1] = '\0';
    driver = query.driver;
  }
  ::close(fd);
  return driver;
#else
  (void)nodePath;
  (void)interfaceNumber;
  return {};
#endif
}

std::vector<std::string> ProcessesHolding(const std::string& nodePath) {
  std::vector<std::string> holders;
  struct stat node {};
  // Identity is taken from the inode and device number instead of the path text, so a holder that
  // opened the node under another name is still recognised.
  if (::stat(nodePath.c_str(), &node) != 0) return holders;
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  while (dirent* entry = ::readdir(proc)) {
    // Other entries of /proc are not processes. This process is left out because its own handle on
    // the node would otherwise be reported as another program.
    if (!IsNumber(entry->d_name) || self == entry->d_name) continue;
    const std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (fds == nullptr) continue;  // gone, or not ours to look at
    bool holds = false;
    while (dirent* fdEntry = ::readdir(fds)) {
      // Skips "." and "..", which readdir returns along with the descriptors.
      if (!IsNumber(fdEntry->d_name)) continue;
      struct stat target {};
      // stat follows the descriptor's link to the open file itself. It fails when the descriptor
      // was closed in the meantime, which just means that one no longer counts.
      if (::stat((fdDir + "/" + fdEntry->d_name).c_str(), &target) != 0) continue;
      // The node's own inode, or (through another name) the same device.
      const bool same = (target.st_dev == node.st_dev && target.st_ino == node.st_ino) ||
                        (S_ISCHR(node.st_mode) && S_ISCHR(target.st_mode) && target.st_rdev == node.st_rdev);
      if (same) {
        // One match settles it, so a process with several descriptors on the node is listed once.
        holds = true;
        break;
      }
    }
    ::closedir(fds);
    if (holds) holders.push_back(ProcessName(entry->d_name) + " (pid " + entry->d_name + ")");
  }
  ::closedir(proc);
  return holders;
}

std::string DescribeClaimFailure(const std::string& nodePath, uint8_t interfaceNumber, int libusbError,
                                 bool kernelDriverWasBound) {
  const std::string reason = UsbErrorText(libusbError);
  const std::string driver = BoundDriver(nodePath, interfaceNumber);
  // "usbfs" means a program's claim. An empty name with LIBUSB_ERROR_BUSY is also put down to a
  // program, provided no kernel driver was bound before: something held the interface, and it was
  // not a driver. With kernelDriverWasBound true, the same empty name and error fall through to
  // the general sentence at the end.
  if (driver == "usbfs" || (driver.empty() && libusbError == LIBUSB_ERROR_BUSY && !kernelDriverWasBound)) {
    std::vector<std::string> holders = ProcessesHolding(nodePath);
    // Holders "viewer" (pid 812) and "sync" (pid 90) would read "...another program: viewer (pid
    // 812), sync (pid 90)".
    if (!holders.empty()) return "the camera is in use by another program: " + Join(holders);
    return "the camera is in use by another program (" + reason + "; which one could not be found)";
  }
  // A name left at this point is a kernel driver's, since "usbfs" returned above.
  if (!driver.empty()) {
    return "the camera's interface is held by the kernel driver \"" + driver + "\", which could not be detached (" +
           reason + ")";
  }
  return "the camera's interface could not be claimed (" + reason + ")";
}

std::string DescribeOpenFailure(const std::string& nodePath, int libusbError) {
  // Missing permission is split off because the user can cure it; other errors are passed on as
  // libusb's text.
  if (libusbError == LIBUSB_ERROR_ACCESS) {
    return "no permission to open the camera's device node " + nodePath + " (a udev rule can grant it)";
  }
  return "the camera's device node " + nodePath + " could not be opened (" + UsbErrorText(libusbError) + ")";
}

}  // namespace lumacord::transport::usb
