#pragma once
// Doubles of the Remover's system interfaces. They keep their state in memory, compare names
// without regard to ASCII case as the system does, and write what is done to them into one
// shared journal, so tests can check the order of reads, removals and deletions.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_list.h"
#include "platform/profile_reader.h"
#include "platform/registry.h"
#include "platform/windows_directory.h"

namespace kma::remover::testing {

using Journal = std::vector<std::string>;

std::string AsciiLower(std::string text);

class FakeWindowsDirectory final : public platform::WindowsDirectory {
 public:
  std::optional<std::string> path = "C:\\WINDOWS";

  std::optional<std::string> Path() override { return path; }
};

// One initialisation file, readable at one path.
class FakeProfile final : public platform::ProfileReader {
 public:
  explicit FakeProfile(Journal& journal) : journal_(journal) {}

  std::string readablePath = "C:\\WINDOWS\\SetupMP3\\Remove.ini";

  void Set(const std::string& section, const std::string& key, const std::string& value);

  bool CanOpenForReading(const std::string& path) override;
  std::string ReadString(const std::string& path, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override;
  int ReadInt(const std::string& path, const std::string& section, const std::string& key,
              int defaultValue) override;

 private:
  std::optional<std::string> Find(const std::string& path, const std::string& section,
                                  const std::string& key);

  Journal& journal_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

// UTF-16 multi-string bytes as the device list reports them: each text ended by a zero unit
// and the list by an empty text.
std::vector<std::byte> MultiString(const std::vector<std::u16string>& texts);

// Bytes of UTF-16 text exactly as given, with no terminators added.
std::vector<std::byte> RawUtf16(const std::u16string& units);

struct FakeDevice {
  std::vector<std::byte> hardwareIds;
  // Answer to every read when set, in place of the property.
  std::optional<platform::PropertyRead> failure;
  // The property grows by this many bytes between the size query and the read.
  std::size_t growsBeforeRead = 0;
  bool refusesRemoval = false;
};

// A device whose hardware-ID property holds these bytes.
FakeDevice DeviceWithProperty(std::vector<std::byte> hardwareIds);

class FakeDeviceManager final : public platform::DeviceManager {
 public:
  explicit FakeDeviceManager(Journal& journal) : journal_(journal) {}

  std::vector<FakeDevice> devices;
  bool listAvailable = true;

  std::vector<std::size_t> removed;  // indices, in the order of removal
  std::vector<std::size_t> bufferSizesOffered;
  int listsCreated = 0;
  int listsAlive = 0;

  std::unique_ptr<platform::DeviceList> ListAllDevices() override;

 private:
  friend class FakeDeviceList;
  Journal& journal_;
};

// A registry tree below HKEY_LOCAL_MACHINE. Sub-keys enumerate in the order they were added.
class FakeRegistry final : public platform::MachineRegistry {
 public:
  explicit FakeRegistry(Journal& journal) : journal_(journal) {}

  void Add(const std::string& path);
  bool Exists(const std::string& path) const;
  // Every key path, in enumeration order, parents before children.
  std::vector<std::string> AllPaths() const;

  std::set<std::string> failOpen;        // paths that cannot be opened
  std::set<std::string> failCount;       // paths whose sub-key count cannot be read
  std::set<std::string> failNameRead;    // "path\\index" of sub-key names that cannot be read
  std::set<std::string> refuseDeletion;  // paths whose deletion is refused

  int openKeys = 0;

  std::unique_ptr<platform::RegistryKey> OpenKey(const std::string& path) override;
  bool DeleteKey(const std::string& path) override;

 private:
  friend class FakeRegistryKey;
  struct Node {
    std::string name;
    std::vector<std::unique_ptr<Node>> children;
  };

  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  static void Collect(const Node& node, const std::string& path, std::vector<std::string>& out);

  Journal& journal_;
  Node root_;
};

}  // namespace kma::remover::testing
