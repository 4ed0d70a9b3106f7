/*
 * Exercises DeleteRegistryTree on a fake registry and checks both the order of its work and what
 * is left afterwards. The fixture builds a small tree with neighbours; tests delete a branch, then
 * read the journal for the order of closes and deletions and the fake for surviving keys and open
 * handles. Further cases inject failures at single keys, or use trees that are very wide, have
 * very long paths or are nested too deeply.
 */
#include "remover/registry_purge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/remover/fake_system.h"

namespace kma::remover {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RegistryPurgeTest : public ::testing::Test {
 protected:
  // Siblings enumerate in the order given here, and the expected sequences below depend on it.
  // PlayerNeighbour begins with the same text as Player, so a deletion working by text prefix
  // would be noticed.
  RegistryPurgeTest() {
    // A tree three levels deep with siblings at every level, and neighbours around it.
    for (const char* path :
         {"SOFTWARE\\Vendor\\Player\\A\\A1\\A1x", "SOFTWARE\\Vendor\\Player\\A\\A2",
          "SOFTWARE\\Vendor\\Player\\B", "SOFTWARE\\Vendor\\Player\\C\\C1",
          "SOFTWARE\\Vendor\\PlayerNeighbour\\Keep", "SOFTWARE\\Vendor\\Other"}) {
      registry_.Add(path);
    }
  }

  // Picks the journal entries that start with \"delete \" and cuts off those 7 characters. The
  // fake records attempts, so a refused deletion is listed as well.
  std::vector<std::string> Deletions() const {
    std::vector<std::string> deletions;
    for (const std::string& entry : journal_) {
      if (entry.rfind("delete ", 0) == 0) {
        deletions.push_back(entry.substr(7));
      }
    }
    return deletions;
  }

  testing::Journal journal_;
  testing::FakeRegistry registry_{journal_};
};

// Each key follows all of its sub-keys: A1x, A1, A2 and only then A. A key that still has children
// would be refused by the fake.
TEST_F(RegistryPurgeTest, DeletesDeepestKeysFirstInEnumerationOrder) {
  DeleteRegistryTree(registry_, "SOFTWARE\\Vendor\\Player");

  EXPECT_THAT(Deletions(),
              ElementsAre("SOFTWARE\\Vendor\\Player\\A\\A1\\A1x", "SOFTWARE\\Vendor\\Player\\A\\A1",
                          "SOFTWARE\\Vendor\\Player\\A\\A2", "SOFTWARE\\Vendor\\Player\\A",
                          "SOFTWARE\\Vendor\\Player\\B", "SOFTWARE\\Vendor\\Player\\C\\C1",
                          "SOFTWARE\\Vendor\\Player\\C", "SOFTWARE\\Vendor\\Player"));
  EXPECT_THAT(registry_.AllPaths(),
              ElementsAre("SOFTWARE", "SOFTWARE\\Vendor", "SOFTWARE\\Vendor\\PlayerNeighbour",
                          "SOFTWARE\\Vendor\\PlayerNeighbour\\Keep", "SOFTWARE\\Vendor\\Other"));
  EXPECT_EQ(registry_.openKeys, 0);
}

TEST_F(RegistryPurgeTest, EachKeyIsClosedBeforeItIsDeleted) {
  DeleteRegistryTree(registry_, "SOFTWARE\\Vendor\\Player\\A");

  for (const std::string path : {"SOFTWARE\\Vendor\\Player\\A", "SOFTWARE\\Vendor\\Player\\A\\A1",
                                 "SOFTWARE\\Vendor\\Player\\A\\A1\\A1x"}) {
    // The fake key writes its \"close\" entry on destruction, so its place in the journal shows
    // when the handle was released.
    const auto close = std::find(journal_.begin(), journal_.end(), "close " + path);
    const auto remove = std::find(journal_.begin(), journal_.end(), "delete " + path);
    ASSERT_NE(close, journal_.end()) << path;
    EXPECT_LT(close, remove) << path;
  }
}

// The first path lacks its parent as well, the second only its last part. Comparing the whole tree
// shows that opening did not create any level.
TEST_F(RegistryPurgeTest, AMissingKeyIsNeitherCreatedNorLeftBehind) {
  const std::vector<std::string> before = registry_.AllPaths();

  DeleteRegistryTree(registry_, "SOFTWARE\\Absent\\Child");
  DeleteRegistryTree(registry_, "SOFTWARE\\Vendor\\Absent");

  EXPECT_EQ(registry_.AllPaths(), before);
  EXPECT_THAT(Deletions(), IsEmpty());
}

// inject prepares one failure in the registry before the run. It is a plain function pointer, so
// the lambdas in the table cannot capture anything.
struct FailureCase {
  const char* name;
  void (*inject)(testing::FakeRegistry&);
  std::vector<std::string> survivors;  // of the tree below SOFTWARE\Vendor\Player
};

class RegistryFailureTest : public RegistryPurgeTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// A key that cannot be emptied or deleted also keeps its ancestors, since a parent with children
// cannot go. Branches beside it are still deleted, so the expected survivors are exactly the
// failing key, what remains below it and the path above it.
TEST_P(RegistryFailureTest, TheFailingKeyKeepsItsTreeAndItsAncestors) {
  GetParam().inject(registry_);

  DeleteRegistryTree(registry_, "SOFTWARE\\Vendor\\Player");

  std::vector<std::string> survivors;
  for (const std::string& path : registry_.AllPaths()) {
    // The neighbour shares the text prefix, so it has to be excluded by name before the survivors
    // are compared.
    if (path.rfind("SOFTWARE\\Vendor\\Player", 0) == 0 &&
        path.rfind("SOFTWARE\\Vendor\\PlayerNeighbour", 0) != 0) {
      survivors.push_back(path);
    }
  }
  EXPECT_EQ(survivors, GetParam().survivors);
  EXPECT_TRUE(registry_.Exists("SOFTWARE\\Vendor\\PlayerNeighbour\\Keep"));
  EXPECT_EQ(registry_.openKeys, 0);
}

// In OpenFails the sub-tree of A1 stays because it was never entered, while A2, B and C are gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFailureTest,
    ::testing::Values(
        FailureCase{
            "OpenFails",
            [](testing::FakeRegistry& r) { r.failOpen.insert("SOFTWARE\\Vendor\\Player\\A\\A1"); },
            {"SOFTWARE\\Vendor\\Player", "SOFTWARE\\Vendor\\Player\\A",
             "SOFTWARE\\Vendor\\Player\\A\\A1", "SOFTWARE\\Vendor\\Player\\A\\A1\\A1x"}},
        FailureCase{
            "CountFails",
            [](testing::FakeRegistry& r) { r.failCount.insert("SOFTWARE\\Vendor\\Player\\C"); },
            {"SOFTWARE\\Vendor\\Player", "SOFTWARE\\Vendor\\Player\\C",
             "SOFTWARE\\Vendor\\Player\\C\\C1"}},
        // The second name of A cannot be read: not even A's first sub-tree is touched.
        FailureCase{"NameReadFails",
                    [](testing::FakeRegistry& r) {
                      // The trailing 1 is an index, not a key name: it makes reading the name of
                      // A's second sub-key, A2, fail. A1 survives too, so all names must be read
                      // before the first sub-tree is deleted.
                      r.failNameRead.insert("SOFTWARE\\Vendor\\Player\\A\\1");
                    },
                    {"SOFTWARE\\Vendor\\Player", "SOFTWARE\\Vendor\\Player\\A",
                     "SOFTWARE\\Vendor\\Player\\A\\A1", "SOFTWARE\\Vendor\\Player\\A\\A1\\A1x",
                     "SOFTWARE\\Vendor\\Player\\A\\A2"}},
        FailureCase{"DeletionRefused",
                    [](testing::FakeRegistry& r) {
                      // B has no sub-keys, so the walk reaches its deletion and only that last
                      // step fails.
                      r.refuseDeletion.insert("SOFTWARE\\Vendor\\Player\\B");
                    },
                    {"SOFTWARE\\Vendor\\Player", "SOFTWARE\\Vendor\\Player\\B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryPurgeTest, KeyWithMoreThanAThousandSubKeysIsDeletedWhole) {
  constexpr int SUB_KEYS = 1500;
  for (int i = 0; i < SUB_KEYS; ++i) {
    registry_.Add("SOFTWARE\\Wide\\Key" + std::to_string(i) + "\\Leaf");
  }
  registry_.Add("SOFTWARE\\WideNeighbour");

  DeleteRegistryTree(registry_, "SOFTWARE\\Wide");

  EXPECT_FALSE(registry_.Exists("SOFTWARE\\Wide"));
  // Two deletions for each of the 1500 sub-keys, leaf and key, plus the top key make 3001.
  EXPECT_EQ(Deletions().size(), 2u * SUB_KEYS + 1);
  // With two deletions per sub-key, entry 2 * i is the leaf of Key i, so entry 2000 belongs to
  // Key1000. This shows that the order holds past the first thousand.
  EXPECT_EQ(Deletions()[2 * 1000], "SOFTWARE\\Wide\\Key1000\\Leaf");
  EXPECT_TRUE(registry_.Exists("SOFTWARE\\WideNeighbour"));
}

TEST_F(RegistryPurgeTest, SubKeyPathsLongerThan259CharactersAreDeletedExactly) {
  const std::string level1(200, 'a');
  const std::string level2(255, 'b');
  const std::string level3(255, 'c');
  const std::string root = "SOFTWARE\\Deep";
  // The lengths add up to 13 + 1 + 200 + 1 + 255 + 1 + 255 = 726 characters. The path passes 259
  // already at the second level, where it has 470.
  const std::string deepest = root + "\\" + level1 + "\\" + level2 + "\\" + level3;
  registry_.Add(deepest);
  registry_.Add(root + "\\" + level1 + "\\" + level2 + "\\sibling");
  // A neighbour that a path cut at 259 characters would name instead.
  registry_.Add("SOFTWARE\\DeepNeighbour\\" + level1);

  DeleteRegistryTree(registry_, root);

  EXPECT_FALSE(registry_.Exists(root));
  // The deepest key was added before its sibling, so it is enumerated and deleted first.
  EXPECT_EQ(Deletions().front(), deepest);
  EXPECT_GT(deepest.size(), 700u);
  EXPECT_TRUE(registry_.Exists("SOFTWARE\\DeepNeighbour\\" + level1));
}

TEST_F(RegistryPurgeTest, AWalkDeeperThanTheSystemAllowsStopsAndLeavesTheTree) {
  // Deeper than any real tree: a walk this deep goes round through a link.
  std::string deepest = "SOFTWARE\\Deep";
  // The <= makes MAX_TREE_DEPTH + 1 levels below Deep, one more than the walk accepts. The deepest
  // key must survive, so nothing may be deleted on the way down.
  for (int level = 0; level <= MAX_TREE_DEPTH; ++level) deepest += "\\k";
  registry_.Add(deepest);
  DeleteRegistryTree(registry_, "SOFTWARE\\Deep");
  EXPECT_TRUE(registry_.Exists(deepest));
  EXPECT_TRUE(registry_.Exists("SOFTWARE\\Deep"));
  EXPECT_EQ(registry_.openKeys, 0);

  // One level less is deleted whole.
  std::string deep = "SOFTWARE\\Shallower";
  // Exactly MAX_TREE_DEPTH levels, the deepest tree that is still deleted. Together with the case
  // above this fixes the limit from both sides.
  for (int level = 0; level < MAX_TREE_DEPTH; ++level) deep += "\\k";
  registry_.Add(deep);
  DeleteRegistryTree(registry_, "SOFTWARE\\Shallower");
  EXPECT_FALSE(registry_.Exists("SOFTWARE\\Shallower"));
}

}  // namespace
}  // namespace kma::remover
