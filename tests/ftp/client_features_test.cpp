// TmsFTPClient and the server's features, against the scripted peer: "FEAT" is
// asked once after the login only when a key needs it, a refusal means no
// features, "OPTS UTF8 ON" follows for Utf8 when the list names UTF8 (a refusal of
// it is no error), and with Mlsd the listing goes through "MLSD" when offered.
#include <gtest/gtest.h>

#include "client_test_util.h"

using qftest::PeerClient;
using qftest::Reply;

TEST(ClientFeatures, NoKeyNoFeat) {
  PeerClient p;
  p.peer.features = "MLST type*;size*;modify*;\nUTF8";
  p.Login();
  EXPECT_EQ(p.peer.Commands(), (std::vector<std::string>{"USER joe", "PASS pw"}));
  EXPECT_FALSE(p.client.HasFeature("MLST"));
  EXPECT_FALSE(p.client.ListsWithMlsd());
}

TEST(ClientFeatures, WhatEachKeyAsksAfterTheLogin) {
  const struct {
    bool mlsd, utf8, ask;
    const char* features;  // "" : the server refuses FEAT (502)
    std::vector<std::string> after_login;
    bool lists_with_mlsd;
  } cases[] = {
      {true, false, false, "MLST type*;size*;modify*;\nUTF8", {"FEAT"}, true},
      {true, false, false, "MLSD", {"FEAT"}, true},
      {true, false, false, "MDTM\nSIZE", {"FEAT"}, false},
      {true, false, false, "", {"FEAT"}, false},
      {false, true, false, "MLST type*;\nUTF8", {"FEAT", "OPTS UTF8 ON"}, false},
      {false, true, false, "MDTM", {"FEAT"}, false},
      {false, true, false, "", {"FEAT"}, false},
      {true, true, false, "UTF8\nMLST size*;", {"FEAT", "OPTS UTF8 ON"}, true},
      {false, false, true, "MFMT", {"FEAT"}, false},
      // Facts offered but not sent unless asked for.
      {true, false, false, "MLST type;size*;modify;perm;", {"FEAT", "OPTS MLST type;size;modify;"},
       true},
      {true, true, false, "MLST Size;perm*;\nUTF8", {"FEAT", "OPTS UTF8 ON", "OPTS MLST Size;"},
       true},
      {false, true, false, "MLST type;", {"FEAT"}, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(std::string(t.features) + (t.mlsd ? " mlsd" : "") + (t.utf8 ? " utf8" : ""));
    PeerClient p;
    p.peer.features = t.features;
    p.client.Mlsd = t.mlsd;
    p.client.Utf8 = t.utf8;
    p.client.AskFeatures = t.ask;
    p.Login();
    EXPECT_EQ(p.After(), t.after_login);
    EXPECT_EQ(p.client.ListsWithMlsd(), t.lists_with_mlsd);
  }
}

TEST(ClientFeatures, RefusedOptsUtf8IsNoError) {
  PeerClient p;
  p.peer.features = "UTF8";
  p.peer.Script("OPTS", {"501 Option not understood."});
  p.client.Utf8 = true;
  p.Login();
  EXPECT_EQ(p.After(), (std::vector<std::string>{"FEAT", "OPTS UTF8 ON"}));
  // The connection is in step: the next command gets its own reply.
  p.client.ChangeDir("/x");
  EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
}

TEST(ClientFeatures, FeatureLinesAsServersWriteThem) {
  const std::vector<std::string> lines = {
      "211-Features:", " MDTM", " MLST type*;size*;modify*;", "  utf8 ", "211-REST STREAM",
      " ", "211 End"};
  const auto f = TmsFTPClient::ParseFeatures(lines);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], (std::pair<std::string, std::string>("MDTM", "")));
  EXPECT_EQ(f[1], (std::pair<std::string, std::string>("MLST", "type*;size*;modify*;")));
  EXPECT_EQ(f[2], (std::pair<std::string, std::string>("UTF8", "")));
  EXPECT_EQ(f[3], (std::pair<std::string, std::string>("REST", "STREAM")));
  // A one-line reply lists nothing.
  EXPECT_TRUE(TmsFTPClient::ParseFeatures({"211 No features"}).empty());
}

TEST(ClientFeatures, FactsAskedForWithOptsMlst) {
  EXPECT_EQ(TmsFTPClient::MlsdFactsToAskFor("type*;size*;modify*;perm*;unique;"), "");
  EXPECT_EQ(TmsFTPClient::MlsdFactsToAskFor("type*;size;modify*;"), "type;size;modify;");
  EXPECT_EQ(TmsFTPClient::MlsdFactsToAskFor("perm;unique;"), "");
  EXPECT_EQ(TmsFTPClient::MlsdFactsToAskFor(""), "");
}

TEST(ClientFeatures, ANewLoginForgetsTheLastServersFeatures) {
  PeerClient p;
  p.peer.features = "MLST type*;";
  p.client.Mlsd = true;
  p.Login();
  EXPECT_TRUE(p.client.HasFeature("mlst"));
  EXPECT_EQ(p.client.FeatureParams("MLST"), "type*;");
  p.client.Disconnect();
  p.peer.features.clear();
  p.Login();
  EXPECT_FALSE(p.client.HasFeature("MLST"));
  EXPECT_FALSE(p.client.ListsWithMlsd());
}

// The feature list of a second login on the same client, after the server closed
// the first connection: a notification of that close still queued must not cut
// the new connection's multi-line reply short (the lines left over would be taken
// for the replies to the next commands).
TEST(ClientFeatures, WholeListAfterALogoutAndANewLogin) {
  PeerClient p;
  p.peer.features = "EPRT\nEPSV\nMDTM\nMLST type*;size*;modify*;\nSIZE\nUTF8";
  p.client.Mlsd = true;
  p.client.Utf8 = true;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    p.Login();
    EXPECT_TRUE(p.client.HasFeature("UTF8"));
    p.client.ChangeDir("/x");
    EXPECT_EQ(p.client.LastReply, "250 Folder changed.");
    p.client.Logout();
    p.peer.WaitControlClosed();
  }
}
