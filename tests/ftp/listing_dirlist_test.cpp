// TmsFTPDirList as a container: ownership, index errors, Clear and Assign.
#include <gtest/gtest.h>

#include <memory>

#include "ftp/msFtpCls.h"
#include "platform/exceptions.h"
#include "support/expect_raised.h"

namespace {

// Checks that a listing owns its entries, checks its indexes and copies deeply. The helper below
// builds an entry on the heap and the tests hand it to Add, as a raw pointer or in a unique_ptr;
// nothing here deletes one, so the list must. Each test starts from its own list, so no order
// between tests matters. The later ones pass a second object to Assign, to see what it replaces,
// keeps or refuses.
TmsFTPDirEntry* Entry(TmsFTPEntryType type, const char* name, int size, double date,
                      const char* link = "") {
  auto* e = new TmsFTPDirEntry;
  e->EntryType = type;
  e->Name = name;
  e->Size = size;
  e->Date = date;
  e->LinkTarget = link;
  return e;
}

TEST(ListingDirList, NewListAndNewEntryAreEmpty) {
  TmsFTPDirList list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ServerType, stAuto);
  TmsFTPDirEntry e;
  EXPECT_EQ(e.EntryType, etUnknown);
  EXPECT_TRUE(e.Name.empty());
  EXPECT_EQ(e.Size, 0);
  EXPECT_EQ(e.Date, 0.0);
  EXPECT_TRUE(e.LinkTarget.empty());
  // Checked while compiling, so an enum that grows wider stops the build instead of failing a
  // test.
  static_assert(sizeof(TmsServerType) == 1 && sizeof(TmsFTPEntryType) == 1 &&
                    sizeof(TmsTransferType) == 1 && sizeof(TmsProxyType) == 1,
                "one-byte settings");
  // These pin the numeric values: an enumerator put in ahead of stAS400 or etLink would shift
  // them.
  EXPECT_EQ(static_cast<int>(stAS400), 4);
  EXPECT_EQ(static_cast<int>(etLink), 3);
}

TEST(ListingDirList, AddReturnsIndexAndItemsChecksBounds) {
  TmsFTPDirList list;
  EXPECT_EQ(list.Add(Entry(etFile, "a", 1, 0)), 0);
  EXPECT_EQ(list.Add(std::unique_ptr<TmsFTPDirEntry>(Entry(etDirectory, "b", 0, 0))), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->Name, "b");
  // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end. The
  // message must carry the refused index.
  for (int bad : {-1, 2, 1000}) {
    qftest::ExpectRaised<EListError>(
        [&] { list.Items(bad); },
        [&](const EListError& e) {
          EXPECT_EQ(e.Message, "List index out of bounds (" + std::to_string(bad) + ")");
        }, "no error for index " + std::to_string(bad));
  }
}

TEST(ListingDirList, ClearKeepsServerType) {
  TmsFTPDirList list;
  list.ServerType = stDos;
  list.Add(Entry(etFile, "a", 1, 0));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ServerType, stDos);
  EXPECT_THROW(list.Items(0), EListError);
}

TEST(ListingDirList, AssignCopiesEntriesNotServerType) {
  TmsFTPDirList source;
  source.ServerType = stUnix;
  source.Add(Entry(etLink, "l -> t", 7, 45000.5, "t"));
  source.Add(Entry(etFile, "f", 99, 45001.25));
  TmsFTPDirList target;
  target.ServerType = stAS400;
  target.Add(Entry(etFile, "old", 1, 0));

  // The target already holds "old", so a count of 2 afterwards shows that Assign replaces;
  // appending would give 3.
  target.Assign(&source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.ServerType, stAS400);
  for (int i = 0; i < 2; ++i) {
    const auto& a = *source.Items(i);
    const auto& b = *target.Items(i);
    EXPECT_NE(&a, &b);  // copies, not shared entries
    EXPECT_EQ(b.EntryType, a.EntryType);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Size, a.Size);
    EXPECT_EQ(b.Date, a.Date);
    EXPECT_EQ(b.LinkTarget, a.LinkTarget);
  }
  // Emptying the source destroys nothing that the target still uses.
  source.Clear();
  EXPECT_EQ(target.Items(1)->Name, "f");
}

TEST(ListingDirList, AssignCopiesAnEmptySlotAsEmpty) {
  TmsFTPDirList source;
  // A null entry takes up a slot and counts. If the copy dropped it, "after" would move from index
  // 1 to 0.
  source.Add(static_cast<TmsFTPDirEntry*>(nullptr));
  source.Add(Entry(etFile, "after", 1, 0));
  TmsFTPDirList target;
  target.Assign(&source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.Items(0), nullptr);
  EXPECT_EQ(target.Items(1)->Name, "after");
}

TEST(ListingDirList, AssignToItselfKeepsTheEntries) {
  TmsFTPDirList list;
  list.Add(Entry(etFile, "keep", 1, 0));
  // An Assign that cleared its target before reading the source would lose "keep" here, as both
  // are one list.
  list.Assign(&list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->Name, "keep");
}

class OtherPersistent : public TPersistent {
 public:
  const char* ClassName() const override { return "TStringList"; }
};

TEST(ListingDirList, AssignFromAnythingElseRaises) {
  TmsFTPDirList list;
  list.Add(Entry(etFile, "keep", 1, 0));
  OtherPersistent other;
  struct Case {
    const TPersistent* source;
    const char* message;
  };
  // A null source has no class name to ask for, so the message says "nil" in its place.
  const Case cases[] = {{&other, "Cannot assign a TStringList to a TmsFTPDirList"},
                        {nullptr, "Cannot assign a nil to a TmsFTPDirList"}};
  for (const auto& c : cases) {
    qftest::ExpectRaised<EConvertError>(
        [&] { list.Assign(c.source); },
        [&](const EConvertError& e) {
          EXPECT_EQ(e.Message, c.message);
        }, c.message);
  }
  EXPECT_EQ(list.Count(), 1);  // a refused source changes nothing
  // The base refuses a list too.
  qftest::ExpectRaised<EConvertError>(
      [&] { other.Assign(&list); },
      [&](const EConvertError& e) {
        EXPECT_EQ(e.Message, "Cannot assign a TmsFTPDirList to a TStringList");
      });
}

}  // namespace
