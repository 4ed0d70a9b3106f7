#include "tests/remover/fake_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kma::remover::testing {

// Changes only A to Z and leaves other bytes alone, so UTF-8 text outside ASCII survives
// unchanged.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

void FakeProfile::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
  // Both names are folded before storing, so setting the same key in another letter case replaces
  // the earlier value.
  values_[{AsciiLower(section), AsciiLower(key)}] = value;
}

bool FakeProfile::CanOpenForReading(const std::string& path) {
  journal_.push_back("check " + path);
  // Unlike section and key names, the path is compared exactly, letter case included.
  return path == readablePath;
}

// Common lookup behind ReadString and ReadInt. An empty result means a wrong path or a missing
// key, and the caller then applies its default; a key stored with an empty value counts as found.
std::optional<std::string> FakeProfile::Find(const std::string& path, const std::string& section,
                                             const std::string& key) {
  journal_.push_back("read [" + section + "] " + key);
  if (path != readablePath) {
    return std::nullopt;
  }
  const auto found = values_.find({AsciiLower(section), AsciiLower(key)});
  if (found == values_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::string FakeProfile::ReadString(const std::string& path, const std::string& section,
                                    const std::string& key, const std::string& defaultValue) {
  return Find(path, section, key).value_or(defaultValue);
}

int FakeProfile::ReadInt(const std::string& path, const std::string& section,
                         const std::string& key, int defaultValue) {
  const std::optional<std::string> value = Find(path, section, key);
  // The default covers only a missing value. One that is present but does not begin with a number
  // gives 0, and \"12abc\" gives 12.
  return value ? std::atoi(value->c_str()) : defaultValue;
}

// {\"A\"} becomes the units 'A', 0, 0, which is 6 bytes. An empty list still yields the closing
// zero, 2 bytes.
std::vector<std::byte> MultiString(const std::vector<std::u16string>& texts) {
  std::u16string units;
  for (const std::u16string& text : texts) {
    units += text;
    units += u'\0';
  }
  units += u'\0';
  return RawUtf16(units);
}

std::vector<std::byte> RawUtf16(const std::u16string& units) {
  // Sized by the string's length and not by a terminator, so embedded zeros are kept. The units
  // are copied in the machine's own byte order.
  std::vector<std::byte> bytes(units.size() * sizeof(char16_t));
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

FakeDevice DeviceWithProperty(std::vector<std::byte> hardwareIds) {
  FakeDevice device;
  device.hardwareIds = std::move(hardwareIds);
  return device;
}

// Follows the manager's live vector instead of a snapshot. The two counters let tests check that
// one list was created and that it was released.
class FakeDeviceList final : public platform::DeviceList {
 public:
  explicit FakeDeviceList(FakeDeviceManager& manager) : manager_(manager) {
    ++manager_.listsCreated;
    ++manager_.listsAlive;
  }
  ~FakeDeviceList() override { --manager_.listsAlive; }

  // Removal does not shrink the vector, so the end of the walk stays the same however many devices
  // are removed.
  bool HasDevice(std::uint32_t index) override { return index < manager_.devices.size(); }

  // Serves a two-step protocol: an empty buffer asks for the size and gets BufferTooSmall with
  // requiredBytes set, then a large enough buffer gets the data. When the device has a failure
  // set, requiredBytes is left untouched.
  platform::PropertyRead ReadHardwareIds(std::uint32_t index, std::span<std::byte> buffer,
                                         std::size_t& requiredBytes) override {
    if (!HasDevice(index)) {
      return platform::PropertyRead::Failed;
    }
    FakeDevice& device = manager_.devices[index];
    if (device.failure) {
      return *device.failure;
    }
    // Only a real read gets here, so size queries are neither recorded nor trigger growth.
    if (!buffer.empty()) {
      manager_.bufferSizesOffered.push_back(buffer.size());
      // The property changes between the two calls, as when a driver rewrites it.
      device.hardwareIds.resize(device.hardwareIds.size() + device.growsBeforeRead);
      // Cleared so that the property grows once; a later read with the new size would succeed.
      device.growsBeforeRead = 0;
    }
    requiredBytes = device.hardwareIds.size();
    if (buffer.size() < device.hardwareIds.size()) {
      return platform::PropertyRead::BufferTooSmall;
    }
    std::copy(device.hardwareIds.begin(), device.hardwareIds.end(), buffer.begin());
    return platform::PropertyRead::Read;
  }

  bool Remove(std::uint32_t index) override {
    manager_.journal_.push_back("remove device " + std::to_string(index));
    // at() throws for an index outside the list, so a wrong index from the code under test fails
    // loudly.
    if (manager_.devices.at(index).refusesRemoval) {
      return false;
    }
    manager_.removed.push_back(index);
    return true;
  }

 private:
  FakeDeviceManager& manager_;
};

std::unique_ptr<platform::DeviceList> FakeDeviceManager::ListAllDevices() {
  journal_.push_back("list devices");
  if (!listAvailable) {
    return nullptr;
  }
  return std::make_unique<FakeDeviceList>(*this);
}

namespace {

// \"SOFTWARE\\Vendor\" gives two parts. An empty path gives one empty part, not zero parts. For
// the last part the count passed to substr is huge and is cut to the rest of the string.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('\\', start);
    parts.push_back(path.substr(start, end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

}  // namespace

// Keeps the path and not a node pointer, so a key deleted while still open answers with no value
// instead of touching freed memory.
class FakeRegistryKey final : public platform::RegistryKey {
 public:
  FakeRegistryKey(FakeRegistry& registry, std::string path)
      : registry_(registry), path_(std::move(path)) {
    ++registry_.openKeys;
  }
  ~FakeRegistryKey() override {
    --registry_.openKeys;
    registry_.journal_.push_back("close " + path_);
  }

  std::optional<std::uint32_t> SubKeyCount() override {
    const FakeRegistry::Node* node = registry_.Find(path_);
    // The failure sets are searched by exact text although the tree ignores letter case, so a test
    // must spell a path as the code under test will build it.
    if (node == nullptr || registry_.failCount.count(path_) != 0) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(node->children.size());
  }

  std::optional<std::string> SubKeyName(std::uint32_t index) override {
    const FakeRegistry::Node* node = registry_.Find(path_);
    if (node == nullptr || index >= node->children.size() ||
        registry_.failNameRead.count(path_ + "\\" + std::to_string(index)) != 0) {
      return std::nullopt;
    }
    return node->children[index]->name;
  }

 private:
  FakeRegistry& registry_;
  std::string path_;
};

// Creates each missing level on the way down. A level that exists in another letter case is reused
// and keeps its first spelling.
void FakeRegistry::Add(const std::string& path) {
  Node* node = &root_;
  for (const std::string& part : SplitPath(path)) {
    auto found = std::find_if(node->children.begin(), node->children.end(), [&](const auto& child) {
      return AsciiLower(child->name) == AsciiLower(part);
    });
    if (found == node->children.end()) {
      node->children.push_back(std::make_unique<Node>(Node{part, {}}));
      node = node->children.back().get();
    } else {
      node = found->get();
    }
  }
}

const FakeRegistry::Node* FakeRegistry::Find(const std::string& path) const {
  const Node* node = &root_;
  for (const std::string& part : SplitPath(path)) {
    auto found = std::find_if(node->children.begin(), node->children.end(), [&](const auto& child) {
      return AsciiLower(child->name) == AsciiLower(part);
    });
    if (found == node->children.end()) {
      return nullptr;
    }
    node = found->get();
  }
  return node;
}

FakeRegistry::Node* FakeRegistry::Find(const std::string& path) {
  // as_const selects the const overload; without it this function would call itself forever.
  // Casting const away is valid because this object is not const here.
  return const_cast<Node*>(std::as_const(*this).Find(path));
}

bool FakeRegistry::Exists(const std::string& path) const {
  return Find(path) != nullptr;
}

void FakeRegistry::Collect(const Node& node, const std::string& path,
                           std::vector<std::string>& out) {
  for (const auto& child : node.children) {
    // The root node has no name, so top-level keys must not start with a backslash.
    const std::string childPath = path.empty() ? child->name : path + "\\" + child->name;
    out.push_back(childPath);
    Collect(*child, childPath, out);
  }
}

std::vector<std::string> FakeRegistry::AllPaths() const {
  std::vector<std::string> paths;
  Collect(root_, "", paths);
  return paths;
}

std::unique_ptr<platform::RegistryKey> FakeRegistry::OpenKey(const std::string& path) {
  journal_.push_back("open " + path);
  if (Find(path) == nullptr || failOpen.count(path) != 0) {
    return nullptr;
  }
  return std::make_unique<FakeRegistryKey>(*this, path);
}

// Like the Windows call, it refuses a key that still has sub-keys, which forces callers to delete
// from the bottom up.
bool FakeRegistry::DeleteKey(const std::string& path) {
  journal_.push_back("delete " + path);
  const Node* node = Find(path);
  if (node == nullptr || !node->children.empty() || refuseDeletion.count(path) != 0) {
    return false;
  }
  const std::size_t split = path.rfind('\\');
  // The parent is certain to exist because the key itself was just found. A path without a
  // backslash hangs directly below the root.
  Node* parent = split == std::string::npos ? &root_ : Find(path.substr(0, split));
  // Matches by node address; erasing the owning pointer frees the node, so node must not be used
  // afterwards.
  std::erase_if(parent->children, [&](const auto& child) { return child.get() == node; });
  return true;
}

}  // namespace kma::remover::testing
