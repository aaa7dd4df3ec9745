// A remote request meets more than one run: two machines that serve one
// store (each with its own install folder), runs whose view of the
// document is stale, a store whose ids change, a record that cannot be
// written. Every row runs a real action against FerretDB and counts the
// rows it inserted: a request runs once at most, and is answered.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "actions/ActionClaim.h"
#include "actions/ActionRecord.h"
#include "actions/PendingActions.h"
#include "platform/Text.h"
#include "support/CycleFixture.h"
#include "support/TempFolder.h"

namespace veltor {
namespace {

using Clock = std::chrono::system_clock;
constexpr std::chrono::minutes kClaimLimit{90};

class ActionClaimTest : public testing_support::CycleFixture {
 protected:
  // One install that serves the store: its own folder (record, lock, id),
  // dashboard client and change tracker, over the test's store database.
  // Its steps can be taken one by one, as a run that stalls would.
  struct TMachine {
    TMachine(ActionClaimTest& ATest, std::filesystem::path AFolder)
        : Test(ATest),
          Folder(std::move(AFolder)),
          Mongo(ATest.DashboardSettings),
          Changes(Current, Uploaded, Mongo, Address, ATest.Log),
          Actions(Mongo, Changes, ATest.StoreDatabase, ATest.Log, ATest.Network, Address,
                  actions::TActionRecord::FileIn(Folder)) {
      std::filesystem::create_directories(Folder);
      Mongo.DoConnect("harwick", Collection);
      Actions.UseClaimLimit(kClaimLimit);
      Actions.SetClock([this] { return Now; });
    }
    // The look at the record and the read of the document.
    void Read() {
      Current.clear();
      Actions.LookAtRecord();
      Changes.ReadStoreDocument();
    }
    void Act() {
      Actions.CheckForPendingActions();
      Test.StoreDatabase.CloseConnections();
    }
    void Upload() { Changes.UploadCurrentValues(); }
    void Cycle() {
      Read();
      Act();
      Upload();
    }

    ActionClaimTest& Test;
    std::filesystem::path Folder;
    std::string Collection = "VeltorMain";
    std::string EnterpriseID = "ENT-7";
    std::string StoreID = "STORE-12";
    dashboard::TStoreAddress Address{Collection, EnterpriseID, StoreID};
    dashboard::TValueMap Current;
    dashboard::TValueMap Uploaded;
    Clock::time_point Now = Clock::now();
    dashboard::ThwMongo Mongo;
    dashboard::TChangeTracker Changes;
    actions::TPendingActions Actions;
  };

  ActionClaimTest() {
    Cycle();  // the store's document, as a first cycle leaves it
    Log.Entries.clear();
  }

  std::unique_ptr<TMachine> Machine(const char* AName) {
    return std::make_unique<TMachine>(*this, Install / AName);
  }

  // Posts an insert of a row named AList into the document of the store
  // AStoreID, as the dashboard does.
  std::string PostInsert(const std::string& AList, const std::string& AStoreID = "STORE-12") {
    const std::string Statement = "Insert Into ModuleList Values ('" + AList + "', 1)";
    SetFields(AStoreID, {{"action", "ExecSQL"}, {"action_value", Statement}});
    return Statement;
  }
  void SetFields(const std::string& AStoreID,
                 const std::vector<std::pair<std::string, std::string>>& AFields) {
    Post(AFields, AStoreID);
  }
  std::string Rows(const std::string& AList) {
    return StoreText("Select Count(*) From ModuleList Where List = '" + AList + "'");
  }
};

struct TClaimCase {
  const char* Name;
  // Plays the row's story; the request inserts a row named "Once".
  std::function<void()> Story;
  const char* Rows;    // rows named "Once" at the end
  const char* Result;  // "last_action_result" at the end
};

TEST_F(ActionClaimTest, ARequestRunsOnceWhateverRunsAndMachinesMeetIt) {
  const TClaimCase Cases[] = {
      {"another install's mark with no record here: left to its owner, which answers it",
       [this] {
         auto A = Machine("a"), B = Machine("b");
         PostInsert("Once");
         A->Read();
         A->Act();  // ran; its answer is lost (the dashboard stalls, the machine goes down)
         B->Cycle();
         EXPECT_EQ(Field("action"), "ExecSQL");  // B left it
         A->Cycle();
       },
       "1", ""},
      {"another install's mark left unanswered past the limit: answered interrupted, not run",
       [this] {
         auto A = Machine("a"), B = Machine("b");
         PostInsert("Once");
         A->Read();
         A->Act();  // then the machine is gone for good
         B->Cycle();
         EXPECT_EQ(Field("action"), "ExecSQL");
         B->Now += kClaimLimit + std::chrono::minutes(1);
         B->Cycle();
       },
       "1", "ExecSQL Action Error: interrupted"},
      {"both machines read the request before either marks it",
       [this] {
         auto A = Machine("a"), B = Machine("b");
         PostInsert("Once");
         A->Read();
         B->Read();
         A->Act();
         B->Act();  // its mark no longer matches the document as it read it
         A->Upload();
         B->Upload();
         B->Cycle();
       },
       "1", ""},
      {"a stale look while another run of this install holds a finished record",
       [this] {
         auto First = Machine("a");
         auto Second =
             std::make_unique<TMachine>(*this, First->Folder);  // "/once" beside the service
         Second->Read();                                        // no request yet
         PostInsert("Once");
         First->Read();
         First->Act();  // ran; its answer is lost
         Second->Act();
         Second->Upload();
         First->Cycle();  // the answer, from the record
       },
       "1", ""},
      {"a run whose read went stale while another process ran the request and lost its answer",
       [this] {
         auto Service = Machine("a");
         auto Once = std::make_unique<TMachine>(*this, Service->Folder);  // "/once" beside it
         PostInsert("Once");
         Once->Read();  // the request, not yet marked
         Service->Read();
         Service->Act();  // ran; then killed before its upload
         Once->Act();     // its read is stale: it leaves the record and the request alone
         Once->Upload();
         auto Restarted = std::make_unique<TMachine>(*this, Service->Folder);
         Restarted->Cycle();  // the outcome, from the record
       },
       "1", ""},
      {"a mark whose owner's clock is hours behind is left alone for the whole limit",
       [this] {
         auto B = Machine("b");
         const std::string Statement = PostInsert("Once");
         SetFields("STORE-12",
                   {{"action_claim", actions::TActionClaim{"0123", "gone-host/0011223344556677",
                                                           Clock::now() - std::chrono::hours(3),
                                                           actions::PostingOf("ExecSQL", Statement)}
                                         .Text()}});
         B->Cycle();
         EXPECT_EQ(Field("action"), "ExecSQL");
         B->Now += kClaimLimit - std::chrono::minutes(1);
         B->Cycle();
         EXPECT_EQ(Field("action"), "ExecSQL");
         B->Now += std::chrono::minutes(2);
         B->Cycle();
       },
       "0", "ExecSQL Action Error: interrupted"},
      {"the owner's answer, landed while another install judged the mark stale, stays",
       [this] {
         auto A = Machine("a"), B = Machine("b");
         PostInsert("Once");
         A->Read();
         A->Act();  // runs long; its answer comes late
         B->Cycle();
         B->Now += kClaimLimit + std::chrono::minutes(1);
         B->Read();
         A->Upload();  // the owner answers and clears
         B->Act();
         B->Upload();
       },
       "1", ""},
      {"the store's ids change between the run and its answer",
       [this] {
         auto A = Machine("a");
         PostInsert("Once");
         A->Read();
         A->Act();  // ran for STORE-12; its answer is lost
         A->StoreID = "STORE-99";
         PostInsert("Other", "STORE-99");
         A->Cycle();  // STORE-99's request replaces the record, and drops it
         A->StoreID = "STORE-12";
         A->Cycle();
         EXPECT_EQ(Rows("Other"), "1");
       },
       "1", "ExecSQL Action Error: interrupted"},
      {"a new posting over a mark left standing runs",
       [this] {
         auto A = Machine("a");
         const std::string Old = PostInsert("Old");
         SetFields("STORE-12",
                   {{"action_claim",
                     actions::TActionClaim{"0123", "gone-host/0011223344556677", Clock::now(),
                                           actions::PostingOf("ExecSQL", Old)}
                         .Text()}});
         PostInsert("Once");  // the dashboard replaces the request; the mark stays
         A->Cycle();
         EXPECT_EQ(Rows("Old"), "0");
       },
       "1", ""},
      {"the same text posted again after the dashboard took it back runs",
       [this] {
         auto A = Machine("a");
         const std::string Statement = PostInsert("Once");
         SetFields("STORE-12",
                   {{"action_claim",
                     actions::TActionClaim{"0123", "gone-host/0011223344556677", Clock::now(),
                                           actions::PostingOf("ExecSQL", Statement)}
                         .Text()}});
         SetFields("STORE-12", {{"action", ""}, {"action_value", ""}});
         A->Cycle();  // the mark of the request taken back goes
         EXPECT_EQ(Field("action_claim"), "");
         PostInsert("Once");
         A->Cycle();
       },
       "1", ""},
      {"a folder in the record's place: answered with the reason, never claimed again",
       [this] {
         auto A = Machine("a");
         std::filesystem::create_directories(actions::TActionRecord::FileIn(A->Folder));
         PostInsert("Once");
         A->Cycle();
         EXPECT_EQ(Field("action"), "");
         EXPECT_NE(Field("last_action_result")
                       .value_or("")
                       .find("the record of remote actions cannot be written, so nothing runs "
                             "here: Cannot write " +
                             actions::TActionRecord::FileIn(A->Folder).string()),
                   std::string::npos)
             << *Field("last_action_result");
         A->Cycle();
       },
       "0", nullptr},
      {"a folder in the lock's place",
       [this] {
         auto A = Machine("a");
         std::filesystem::create_directories(
             actions::TActionRecord(actions::TActionRecord::FileIn(A->Folder)).LockFile());
         PostInsert("Once");
         A->Cycle();
         EXPECT_EQ(Field("action"), "");
         EXPECT_TRUE(Field("last_action_result")
                         .value_or("")
                         .starts_with("ExecSQL Action Error: the record of remote actions cannot "
                                      "be kept, so nothing runs here: Cannot open the lock file"))
             << *Field("last_action_result");
       },
       "0", nullptr},
  };
  for (const TClaimCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    StoreDatabase.Query("Delete From ModuleList Where List In ('Once', 'Old', 'Other')").ExecSQL();
    StoreDatabase.CloseConnections();
    SetFields(
        "STORE-12",
        {{"action", ""}, {"action_value", ""}, {"action_claim", ""}, {"last_action_result", ""}});
    Case.Story();
    EXPECT_EQ(Rows("Once"), Case.Rows);
    EXPECT_EQ(Field("action"), "");
    if (Case.Result) {
      EXPECT_EQ(Field("last_action_result"), Case.Result);
    }
    std::filesystem::remove_all(Install / "a");
    std::filesystem::remove_all(Install / "b");
  }
}

// The disk fills between the record's two saves: the outcome in memory
// still goes out, also when its first upload is lost, and the request never
// runs again.
TEST_F(ActionClaimTest, TheOutcomeGoesOutWhenTheRecordsLastSaveFails) {
  auto A = Machine("full");
  // A small file system: the record of a started request fits, the one
  // that holds a 1 MB result does not.
  if (::mount("tmpfs", A->Folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small file system needs root: " << std::strerror(errno);
  }
  struct TUnmount {
    std::filesystem::path Folder;
    ~TUnmount() { ::umount2(Folder.c_str(), MNT_DETACH); }
  } Unmount{A->Folder};
  SetFields("STORE-12",
            {{"action", "GetDataValue"}, {"action_value", "Select hex(zeroblob(500000))"}});
  A->Read();
  A->Act();  // ran; the outcome is not recorded, and this upload is lost
  bool Logged = false;
  for (const auto& Entry : Log.Entries) {
    Logged =
        Logged || Entry.Text.find("the outcome is sent without its record") != std::string::npos;
  }
  EXPECT_TRUE(Logged);
  A->Cycle();
  EXPECT_EQ(Field("action"), "");
  EXPECT_EQ(Field("last_action_result").value_or("").size(), 1000000u);
  // The request was cleared with its answer, and its record with it.
  EXPECT_FALSE(std::filesystem::exists(actions::TActionRecord::FileIn(A->Folder)));
}

// What a mark says, and what a mark of another form is.
TEST(ActionClaim, AMarkReadsBackAndOtherTextsAreNone) {
  const actions::TActionClaim Claim{"9f0c", "srv-01-00aa",
                                    Clock::time_point(std::chrono::seconds(1797206400)),
                                    actions::PostingOf("ExecSQL", "Delete From X")};
  EXPECT_EQ(Claim.Text(), "9f0c srv-01-00aa 2026-12-14T00:00:00Z " + Claim.Posting);
  const auto Back = actions::TActionClaim::Parse(Claim.Text());
  ASSERT_TRUE(Back);
  EXPECT_EQ(Back->Text(), Claim.Text());
  for (const char* Other : {"", "0123abcd", "a b c", "a b 2026-13-01T00:00:00Z d",
                            "a b 2026-12-14 00:00:00 d", "a  b 2026-12-14T00:00:00Z d"}) {
    EXPECT_FALSE(actions::TActionClaim::Parse(Other)) << Other;
  }
  EXPECT_NE(actions::PostingOf("ExecSQL", "ab"), actions::PostingOf("ExecSQLa", "b"));
}

TEST(ActionClaim, AnInstallKeepsItsIdAndACopyOnAnotherHostMakesItsOwn) {
  testing_support::TTempFolder Folder;
  const auto File = Folder.Path() / "Install.id";
  const std::string First = actions::InstallId(File, "store-srv");
  EXPECT_TRUE(First.starts_with("store-srv/")) << First;
  EXPECT_EQ(actions::InstallId(File, "store-srv"), First);
  const std::string Clone = actions::InstallId(File, "store-srv-2");
  EXPECT_TRUE(Clone.starts_with("store-srv-2/")) << Clone;
  EXPECT_EQ(actions::InstallId(File, "store-srv-2"), Clone);
  EXPECT_NE(actions::InstallId(File, "store-srv"), First);  // made anew on the way back
  EXPECT_EQ(actions::InstallId(File, "my host"), actions::InstallId(File, "my host"));
  EXPECT_TRUE(actions::InstallId(File, "my host").starts_with("my_host/"));
}

}  // namespace
}  // namespace veltor
