// Deep and wide trees, nodes that outlive their containers, cycles.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "json/detail/json_node.h"
#include "json/json_document.h"

namespace corvelle {
namespace {

constexpr int kDepth = 1000000;

std::string Nested(char open, char close, const std::string& inner) {
  std::string text(kDepth, open);
  text += inner;
  text.append(kDepth, close);
  return text;
}

// Every operation that walks a tree must survive a million levels without using the machine stack.
TEST(DeepTree, ArraysParseWriteCloneMergeAndRelease) {
  const std::string text = Nested('[', ']', "");
  JsonDocument document;
  ASSERT_TRUE(document.Parse(text));
  EXPECT_EQ(document.ToText(), text);
  EXPECT_EQ(document.ToText({}, true), text);  // arrays have no line breaks of their own
  JsonDocument copy = document.Clone();
  EXPECT_EQ(copy.ToTextW().size(), text.size());
  EXPECT_FALSE(document.Merge(text, false, true));  // not an Object pair: nothing to merge
  document.Unload();
  copy.Unload();
}

TEST(DeepTree, ObjectsParseWriteCloneMergeAndRelease) {
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "{\"a\":";
  text += "1";
  text.append(kDepth, '}');
  JsonDocument document;
  ASSERT_TRUE(document.Parse(text));
  EXPECT_EQ(document.ToText(), text);
  JsonDocument copy = document.Clone();
  EXPECT_EQ(copy.ToTextW().size(), text.size());
  EXPECT_TRUE(document.Merge(text));  // the innermost pair replaces 1 by 1
  EXPECT_EQ(document.GetCount(), 1);
}

TEST(DeepTree, PrettyObjectsAreIndentedAllTheWay) {
  // Pretty output of deep Objects grows with the square of the depth, so a smaller depth shows it.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "{\"a\":";
  text.append(2000, '}');
  JsonDocument document;
  ASSERT_TRUE(document.Parse(text));
  JsonDocument again;
  ASSERT_TRUE(again.Parse(document.ToText({}, true)));
  EXPECT_EQ(again.ToText(), document.ToText());
}

TEST(WideTree, MillionItemsAndMembersReleaseQuickly) {
  std::string array = "[";
  std::string object = "{";
  for (int i = 0; i < 1000000; ++i) {
    array += "1,";
    object += "\"k" + std::to_string(i) + "\":1,";
  }
  array.back() = ']';
  object.back() = '}';
  JsonDocument items;
  ASSERT_TRUE(items.Parse(array));
  JsonDocument members;
  ASSERT_TRUE(members.Parse(object));
  EXPECT_EQ(items.GetCount(), 1000000);
  EXPECT_EQ(members.GetCount(), 1000000);
  EXPECT_EQ(members.GetInteger("k999999"), 1);
  items.Unload();
  members.Unload();
}

TEST(SharedNodes, ChildOutlivesClearedEmptiedAndDestroyedContainers) {
  JsonDocument held1;
  JsonDocument held2;
  JsonDocument held3;
  {
    JsonDocument document;
    ASSERT_TRUE(document.Parse(R"({"a":{"x":1},"b":[{"y":2}],"c":{"z":3}})"));
    held1 = document.GetNode("a");
    held2 = document.GetNode("b[0]");
    held3 = document.GetNode("c");
    document.EmptyValue();  // the root lets go of a
    ASSERT_TRUE(document.Parse(R"({"b":[]})"));
    ASSERT_TRUE(document.SetNull("b"));  // cleared by a setter
  }                                      // and the whole tree destroyed
  EXPECT_EQ(held1.GetParent().GetRootNode(), nullptr);
  EXPECT_EQ(held2.GetParent().GetRootNode(), nullptr);
  held1.Detach();
  held3.Detach();
  EXPECT_EQ(held1.ToText(), R"({"x":1})");
  EXPECT_EQ(held2.ToText(), R"({"y":2})");
  EXPECT_EQ(held3.ToText(), R"({"z":3})");
  ASSERT_TRUE(held1.SetInteger("x", 5));
  held1.Unload();
  held2.Unload();
}

TEST(SharedNodes, NodeUnderTwoKeysKeepsBothKeys) {
  JsonDocument document;
  ASSERT_TRUE(document.Load("", false));
  JsonDocument value = document.NewInteger(1);
  ASSERT_TRUE(document.SetMember({}, "a", value));
  ASSERT_TRUE(document.SetMember({}, "b", value));
  ASSERT_TRUE(document.RemoveMember({}, "b"));
  EXPECT_EQ(document.ToText(), R"({"a":1})");
  JsonDocument other;
  ASSERT_TRUE(other.Load("", false));
  ASSERT_TRUE(other.SetMember({}, "c", value));
  document.Unload();
  EXPECT_EQ(other.ToText(), R"({"c":1})");
}

TEST(Cycles, SetMemberRefusesToPutANodeBelowItself) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"a":{"b":{}}})"));
  const Text before = document.ToText();
  EXPECT_FALSE(document.SetMember({}, "self", document));
  EXPECT_FALSE(document.SetMember("a.b", "up", document.GetNode("a")));
  JsonDocument b = document.GetNode("a.b");
  EXPECT_FALSE(b.SetMember({}, "me", b));
  EXPECT_EQ(document.ToText(), before);
  // Shared in two places: still caught, whichever parent link the node kept.
  JsonDocument other;
  ASSERT_TRUE(other.Load("", false));
  ASSERT_TRUE(other.SetMember({}, "x", document.GetNode("a")));
  EXPECT_FALSE(b.SetMember({}, "loop", other));
  EXPECT_TRUE(b.SetMember({}, "fine", document.NewNull()));
}

// A tree in which every level holds the level below it twice, under "l" and "r": 2^levels paths lead
// down to `bottom`, through levels + 1 distinct nodes. Built bottom-up, as a program assembling a reply
// would.
JsonDocument SharedHalves(int levels, JsonDocument& bottom) {
  bottom = JsonDocument().NewObject();
  JsonDocument level = bottom;
  for (int i = 0; i < levels; ++i) {
    JsonDocument above = level.NewObject();
    EXPECT_TRUE(above.SetMember({}, "l", level));
    EXPECT_TRUE(above.SetMember({}, "r", level));
    level = above;
  }
  return level;
}

// The cycle check looks at each distinct node once: sharing does not multiply its work, so this ends
// at once where a walk of every path would take 2^40 steps.
TEST(Cycles, SharedSubtreesAreCheckedOncePerNode) {
  constexpr int kLevels = 40;
  JsonDocument bottom;
  JsonDocument tree = SharedHalves(kLevels, bottom);
  JsonDocument document;
  ASSERT_TRUE(document.Load("", false));
  ASSERT_TRUE(document.SetMember({}, "tree", tree));
  EXPECT_EQ(document.GetCount("tree.l.r.l.r"), 2);

  // Below the shared bottom, the tree itself (or anything holding it) would be a cycle.
  EXPECT_FALSE(bottom.SetMember({}, "loop", tree));
  EXPECT_FALSE(bottom.SetMember({}, "loop", document));
  EXPECT_FALSE(document.SetMember("tree.r.r.l", "loop", tree.GetNode("l.r")));
  EXPECT_EQ(bottom.GetCount(), 0);

  // Another shared tree is no cycle and goes in, also under a node held twice.
  JsonDocument otherBottom;
  JsonDocument other = SharedHalves(kLevels, otherBottom);
  EXPECT_TRUE(bottom.SetMember({}, "other", other));
  std::string downToBottom = "tree";
  for (int i = 0; i < kLevels; ++i) downToBottom += i % 2 == 0 ? ".l" : ".r";
  EXPECT_EQ(document.GetKind(downToBottom + ".other.r.l"), 6);
  // ...after which the other tree's bottom lies below the first tree too.
  EXPECT_FALSE(otherBottom.SetMember({}, "loop", tree));
}

// Every string of fifteen "Aa" or "BB" blocks: keys that share one value under the plain
// h * 31 + c hash, the classic way to make a hash table walk all its keys on every lookup.
std::vector<std::string> CollidingKeys() {
  constexpr int kBlocks = 15;
  std::vector<std::string> keys;
  for (unsigned bits = 0; bits < (1u << kBlocks); ++bits) {
    std::string key;
    for (int block = 0; block < kBlocks; ++block) key += (bits >> block & 1u) != 0 ? "BB" : "Aa";
    keys.push_back(std::move(key));
  }
  return keys;
}

TEST(HashFlooding, CollidingKeysAreSpreadOverTheIndex) {
  std::unordered_set<std::uint32_t> hashes;
  for (const std::string& key : CollidingKeys()) {
    hashes.insert(detail::KeyHash(std::u16string(key.begin(), key.end())));
  }
  // A 32-bit hash of 32768 keys collides by chance a handful of times at most.
  EXPECT_GT(hashes.size(), CollidingKeys().size() - 16);
}

TEST(HashFlooding, ObjectOfCollidingKeysKeepsEveryMember) {
  const std::vector<std::string> keys = CollidingKeys();
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) text += "\"" + keys[i] + "\":" + std::to_string(i) + ",";
  text.back() = '}';
  JsonDocument document;
  ASSERT_TRUE(document.Parse(text));
  ASSERT_EQ(document.GetCount(), static_cast<std::int32_t>(keys.size()));
  for (std::size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(document.GetInteger(keys[i]), static_cast<std::int64_t>(i));
  std::vector<Text> order;
  document.GetKeys({}, order);
  EXPECT_EQ(order, keys);
  EXPECT_TRUE(document.RemoveMember({}, keys[7]));
  EXPECT_FALSE(document.Exists(keys[7]));
  EXPECT_EQ(document.GetInteger(keys[8]), 8);
}

TEST(Paths, AbsurdIndexGivesNoNode) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse("[]"));
  EXPECT_EQ(document.GetKind("[2147483647]"), -1);
  EXPECT_FALSE(document.SetItem({}, 2000000000, document.NewNull()));
  EXPECT_EQ(document.GetCount(), 0);
}

}  // namespace
}  // namespace corvelle
