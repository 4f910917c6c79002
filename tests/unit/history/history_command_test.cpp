// tr52-history's command line (what each option asks of the history, what it refuses) and its
// run against a station's file.
#include "history/history_command.h"

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "history/pg_connection.h"
#include "history_sample.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tr52test {
namespace {

using history::HistoryCommand;

std::optional<HistoryCommand> Parse(std::vector<std::string> args, std::string& text, int& status) {
  args.insert(args.begin(), "tr52-history");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return history::ParseHistoryCommand(static_cast<int>(argv.size()), argv.data(), text, status);
}

TEST(HistoryCommand, EachOptionAsksItsQuestionOrIsRefused) {
  ScopedEnv tz("TZ", "UTC");
  ScopedEnv state("XDG_STATE_HOME", "/state");
  tzset();
  struct Row {
    std::vector<std::string> args;
    std::function<void(const HistoryCommand&)> check;  // accepted
    std::string error = "";                            // refused: part of the message
  };
  using F = history::HistoryFilter;
  const std::vector<Row> rows = {
      {{},
       [](const HistoryCommand& c) {
         EXPECT_EQ(c.historyPath, "/state/tr52/history.sqlite");
         EXPECT_EQ(c.filter.last, 20);
         EXPECT_EQ(c.format, history::Format::kTable);
         EXPECT_FALSE(c.summary);
       }},
      {{"--summary"}, [](const HistoryCommand& c) { EXPECT_EQ(c.filter.last, 0); }},
      {{"--summary", "-n", "5", "--csv"},
       [](const HistoryCommand& c) {
         EXPECT_EQ(c.filter.last, 5);
         EXPECT_EQ(c.format, history::Format::kCsv);
       }},
      {{"--day", "2025-01-31", "--json"},
       [](const HistoryCommand& c) {
         EXPECT_EQ(c.filter.from, "2025-01-31T00:00:00.000Z");
         EXPECT_EQ(c.filter.to, "2025-02-01T00:00:00.000Z");
         EXPECT_EQ(c.format, history::Format::kJson);
       }},
      {{"--from", "2025-01-30 08:00", "--to", "2025-01-31"},
       [](const HistoryCommand& c) {
         EXPECT_EQ(c.filter.from, "2025-01-30T08:00:00.000Z");
         EXPECT_EQ(c.filter.to, "2025-02-01T00:00:00.000Z");
       }},
      {{"--com", "5", "--result", "failed", "--model", "TR52", "--serial", "R52X", "--station",
        "s1", "--md5", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "--history", "/h.sqlite"},
       [](const HistoryCommand& c) {
         const F& f = c.filter;
         EXPECT_EQ(f.com, 5);
         EXPECT_EQ(f.result, "failed");
         EXPECT_EQ(f.model, "TR52");
         EXPECT_EQ(f.usbSerial, "R52X");
         EXPECT_EQ(f.station, "s1");
         EXPECT_EQ(f.packageMd5, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
         EXPECT_EQ(c.historyPath, "/h.sqlite");
       }},
      {{"--url", "postgresql://line/db"},
       [](const HistoryCommand& c) { EXPECT_EQ(c.url, "postgresql://line/db"); }},
      {{"--result", "1015"}, [](const HistoryCommand& c) { EXPECT_EQ(c.filter.result, "1015"); }},
      {{"--result", "maybe"}, {}, "--result: expected ok, failed, unfinished"},
      {{"--md5", "abc"}, {}, "--md5: expected 32 hexadecimal digits"},
      {{"--from", "last week"}, {}, "--from: not a day or time"},
      {{"--to", "2025-02-30"}, {}, "--to: not a day or time"},
      {{"--day", "2025-01-31", "--from", "2025-01-01"}, {}, "excludes"},
      {{"--csv", "--json"}, {}, "excludes"},
      {{"--com", "300"}, {}, "--com"},
      {{"--last", "-1"}, {}, "--last"},
      {{"--bogus"}, {}, "--bogus"},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& a : row.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string text;
    int status = -1;
    const auto command = Parse(row.args, text, status);
    if (row.error.empty()) {
      ASSERT_TRUE(command) << text;
      row.check(*command);
    } else {
      EXPECT_FALSE(command);
      EXPECT_EQ(status, history::kHistoryUsage);
      EXPECT_NE(text.find(row.error), std::string::npos) << text;
    }
  }
  std::string help;
  int status = -1;
  EXPECT_FALSE(Parse({"--help"}, help, status));
  EXPECT_EQ(status, history::kHistoryOk);
  for (const char* option :
       {"--history", "--url", "--last", "--from", "--to", "--day", "--com", "--result", "--model",
        "--md5", "--serial", "--station", "--summary", "--csv", "--json", "Exit status"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  tz.Set(nullptr);
  tzset();
}

TEST(HistoryCommand, RunsAgainstAStationsFileAndSaysWhyWhenItCannot) {
  TempDir dir;
  {
    history::HistoryStore store(dir.File("h.sqlite"));
    for (const auto& row : SampleRows()) {
      store.Insert(row);
      if (row.ended) store.Complete(row);
    }
  }
  HistoryCommand command;
  command.historyPath = dir.File("h.sqlite");
  command.filter.usbSerial = "SER1";
  command.format = history::Format::kCsv;
  std::string out, error;
  EXPECT_EQ(history::RunHistoryCommand(command, out, error), history::kHistoryOk) << error;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;  // the heading and two rows

  command.historyPath = dir.File("missing.sqlite");
  out.clear();
  EXPECT_EQ(history::RunHistoryCommand(command, out, error), history::kHistoryFailed);
  EXPECT_NE(error.find("missing.sqlite"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(command.historyPath));  // a query makes no file
  EXPECT_TRUE(out.empty());
}

TEST(HistoryCommand, PasswordsNeverShowInALineDatabasesAddress) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"postgresql://clerk:s3cret@db.line/history", "postgresql://clerk:***@db.line/history"},
      {"postgres://clerk@db.line/history", "postgres://clerk@db.line/history"},
      {"host=db dbname=h password=s3cret user=u", "host=db dbname=h password=*** user=u"},
      {"host=db password = 'a b\\' c' user=u", "host=db password = *** user=u"},
  };
  for (const auto& [url, shown] : rows) EXPECT_EQ(history::RedactedUrl(url), shown);
}

}  // namespace
}  // namespace tr52test
