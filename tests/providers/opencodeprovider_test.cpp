#include "providers/opencodeprovider.h"

#include "providers/providererror.h"
#include "providers/providertestsupport.h"

#include <sqlite3.h>
#include <sys/inotify.h>

#include <algorithm>
#include <limits>

using namespace loomwatch;
using namespace loomwatch::providers;
using namespace loomwatch::providers::test;
using model::AgentTool;
using namespace std::chrono_literals;

namespace {

// The tables of a current OpenCode database, secrets tables included.
constexpr const char* currentSchema = R"sql(
CREATE TABLE project (id TEXT PRIMARY KEY, worktree TEXT NOT NULL, vcs TEXT, time_created INTEGER);
CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, parent_id TEXT, slug TEXT,
    title TEXT NOT NULL, directory TEXT NOT NULL, path TEXT, version TEXT,
    time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, time_archived INTEGER,
    model TEXT, tokens_input INTEGER, tokens_output INTEGER, tokens_cache_read INTEGER, tokens_cache_write INTEGER);
CREATE TABLE account (id TEXT PRIMARY KEY, email TEXT, access_token TEXT);
CREATE TABLE credential (id TEXT PRIMARY KEY, provider TEXT, secret TEXT);
INSERT INTO project VALUES ('prj_1', '/home/dev/src/api-server', 'git', 1764000000000);
INSERT INTO credential VALUES ('c1', 'anthropic', 'sk-ant-0123456789abcdefghij');
)sql";

// The same columns without NOT NULL, to reach the query's fallbacks.
constexpr const char* nullableSchema = R"sql(
CREATE TABLE project (id TEXT PRIMARY KEY, worktree TEXT);
CREATE TABLE session (id TEXT, project_id TEXT, title TEXT, directory TEXT, path TEXT,
    time_created INTEGER, time_updated INTEGER, model TEXT, tokens_input INTEGER, tokens_output INTEGER,
    tokens_cache_read INTEGER, tokens_cache_write INTEGER);
)sql";

// Databases made before mid-2026.
constexpr const char* olderSchema = R"sql(
CREATE TABLE project (id TEXT PRIMARY KEY, worktree TEXT NOT NULL);
CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, parent_id TEXT, title TEXT NOT NULL,
    directory TEXT NOT NULL, time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL);
)sql";

class Sqlite
{
public:
    explicit Sqlite(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
            throw std::runtime_error("cannot create test database");
    }
    ~Sqlite() { sqlite3_close(m_db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

private:
    sqlite3* m_db = nullptr;
};

constexpr std::int64_t baseMs = 1'764'000'000'000; // 2025-11-24T16:00:00Z

std::string insertSession(const std::string& id, std::int64_t updatedMs,
                          const std::string& directory = "/home/dev/src/api-server",
                          const std::string& title = "Fix the flaky login test")
{
    return "INSERT INTO session (id, project_id, title, directory, path, time_created, time_updated, model, "
           "tokens_input, tokens_output, tokens_cache_read, tokens_cache_write) VALUES ('" +
           id + "', 'prj_1', '" + title + "', '" + directory + "', NULL, " + std::to_string(updatedMs - 60'000) + ", " +
           std::to_string(updatedMs) +
           ", '{\"id\":\"claude-sonnet-4-5\",\"providerID\":\"anthropic\"}', 1200, 340, 45000, 800);";
}

void createCurrentDatabase(const fs::path& path, int sessions)
{
    Sqlite db(path);
    db.exec(currentSchema);
    db.exec("BEGIN");
    for (int i = 0; i < sessions; ++i)
        db.exec(insertSession("ses_" + std::to_string(i), baseMs + i * 1000));
    db.exec("COMMIT");
}

model::Timestamp fromMs(std::int64_t ms)
{
    return model::Timestamp(std::chrono::milliseconds(ms));
}

ProviderError expectProviderError(OpenCodeProvider& provider)
{
    try {
        provider.sessions();
    } catch (const ProviderError& error) {
        return error;
    }
    throw std::runtime_error("sessions() did not fail");
}

// Records every change of a folder's entries, to show that reading creates, removes and writes nothing.
class FolderActivity
{
public:
    explicit FolderActivity(const fs::path& dir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_fd, dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FolderActivity() { ::close(m_fd); }
    FolderActivity(const FolderActivity&) = delete;
    FolderActivity& operator=(const FolderActivity&) = delete;

    std::vector<std::string> events() const
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                names.emplace_back(event->len ? event->name : "<dir>");
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int m_fd;
};

std::shared_ptr<FakeInspector> noProcesses()
{
    return std::make_shared<FakeInspector>();
}

} // namespace

TEST(OpenCodeQuery, IsTheFixedSixLineStatement)
{
    EXPECT_EQ(OpenCodeProvider::query.size(), 398u);
    EXPECT_EQ(std::count(OpenCodeProvider::query.begin(), OpenCodeProvider::query.end(), '\n'), 5);
    EXPECT_FALSE(OpenCodeProvider::query.ends_with('\n'));
    EXPECT_EQ(OpenCodeProvider::query.find("account"), std::string_view::npos);
    EXPECT_EQ(OpenCodeProvider::query.find("credential"), std::string_view::npos);
}

TEST(OpenCodeRowMapping, MapsEveryField)
{
    const OpenCodeRow row{"ses_1", "Add retries", baseMs, baseMs + 60'000, "/home/dev/src/api-server/",
                          "gpt-5", 1200,          340,    45000,           800};
    const auto session = OpenCodeProvider::mapRow(row, {}, "/home/dev/.local/share/opencode/opencode.db");
    model::AgentSession expected;
    expected.id = "openCode:ses_1";
    expected.tool = AgentTool::openCode;
    expected.projectPath = "/home/dev/src/api-server/";
    expected.projectName = "api-server";
    expected.model = "gpt-5";
    expected.startedAt = fromMs(baseMs);
    expected.lastActivityAt = fromMs(baseMs + 60'000);
    expected.state = model::SessionState::ended;
    expected.supportLevel = model::SupportLevel::partial;
    expected.tokens = {1200, 340, 45000, 800};
    expected.lastSnippet = "Add retries";
    expected.parserVersion = 1;
    expected.sourcePath = "/home/dev/.local/share/opencode/opencode.db";
    EXPECT_EQ(session, expected);
    EXPECT_EQ(session.lastActivityAt - session.startedAt, 1min);
}

TEST(OpenCodeRowMapping, ExtremeTimesAreClampedSoThatTheirDistanceToNowFits)
{
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    const OpenCodeRow row{"ses_1", "t", lowest, highest, "", ""};
    const auto session = OpenCodeProvider::mapRow(row, {}, "/db");
    constexpr auto bound = std::chrono::nanoseconds(std::int64_t{1} << 62);
    EXPECT_GE(session.startedAt.time_since_epoch(), -bound);
    EXPECT_LT(session.startedAt.time_since_epoch(), -bound + 1ms);
    EXPECT_LE(session.lastActivityAt.time_since_epoch(), bound);
    EXPECT_GT(session.lastActivityAt.time_since_epoch(), bound - 1ms);
    // What the store and the command line compute from them; the sanitizer runs flag an overflow here.
    const auto now = std::chrono::system_clock::now();
    EXPECT_GT(now - session.startedAt, std::chrono::hours(24 * 365 * 100));
    EXPECT_GT(session.lastActivityAt - now, std::chrono::hours(24 * 365 * 50));
}

TEST(OpenCodeRowMapping, TitleIsRedactedBeforeItBecomesSnippetOrName)
{
    const OpenCodeRow row{"ses_1", "use password=hunter2hunter2 on staging", baseMs, baseMs, "", ""};
    const auto session = OpenCodeProvider::mapRow(row, {}, "/db");
    EXPECT_EQ(session.lastSnippet, "use [REDACTED] on staging");
    EXPECT_EQ(session.projectName, "use [REDACTED] on staging");
    EXPECT_EQ(session.projectPath, std::nullopt);
    EXPECT_EQ(session.model, std::nullopt);
}

TEST(OpenCodeRowMapping, AttributesProcessesPreferringTheSessionsDirectory)
{
    const std::vector<model::AgentProcess> processes{{700, "opencode", "/usr/bin/opencode", "/home/dev/other"},
                                                     {701, "opencode", "/usr/bin/opencode", "/home/dev/api"}};
    OpenCodeRow row{"ses_1", "t", baseMs, baseMs, "/home/dev/api", ""};
    auto session = OpenCodeProvider::mapRow(row, processes, "/db");
    EXPECT_EQ(session.processID, 701);
    EXPECT_EQ(session.state, model::SessionState::idle);

    row.directory = "/home/dev/elsewhere";
    session = OpenCodeProvider::mapRow(row, processes, "/db");
    EXPECT_EQ(session.processID, 700);
    EXPECT_EQ(session.state, model::SessionState::idle);
}

TEST(OpenCodeModelName, TakesTheIdOfAJsonObjectElseTheText)
{
    EXPECT_EQ(OpenCodeProvider::modelName(R"({"id":"claude-sonnet-4-5","providerID":"anthropic"})"),
              "claude-sonnet-4-5");
    EXPECT_EQ(OpenCodeProvider::modelName(R"( {"providerID":"openai", "id":"gpt-5"})"), "gpt-5");
    EXPECT_EQ(OpenCodeProvider::modelName("gpt-5-codex"), "gpt-5-codex");
    EXPECT_EQ(OpenCodeProvider::modelName(R"({"providerID":"anthropic"})"), R"({"providerID":"anthropic"})");
    EXPECT_EQ(OpenCodeProvider::modelName(R"({"id":42})"), R"({"id":42})");
    EXPECT_EQ(OpenCodeProvider::modelName(R"({"id":"gpt-5")"), R"({"id":"gpt-5")");
    EXPECT_EQ(OpenCodeProvider::modelName(R"({"id":""})"), std::nullopt);
    EXPECT_EQ(OpenCodeProvider::modelName(""), std::nullopt);
}

TEST(OpenCodeFileUri, PercentEncodesEverythingOutsideTheSafeSet)
{
    EXPECT_EQ(OpenCodeProvider::fileUri("/home/dev/.local/share/opencode/opencode.db"),
              "file:/home/dev/.local/share/opencode/opencode.db");
    EXPECT_EQ(OpenCodeProvider::fileUri("/tmp/a?b#c%41 d/caf\xC3\xA9~_-.db"),
              "file:/tmp/a%3Fb%23c%2541%20d/caf%C3%A9~_-.db");
    EXPECT_EQ(OpenCodeProvider::fileUri("//host/db"), "file:/host/db");
}

TEST(OpenCodeProvider, ReadsTheFiftyNewestSessions)
{
    TempDir tmp;
    const auto dbPath = tmp / "opencode.db";
    createCurrentDatabase(dbPath, 60);
    auto inspector = noProcesses();
    OpenCodeProvider provider(dbPath.string(), inspector);

    const auto sessions = provider.sessions();
    ASSERT_EQ(sessions.size(), 50u);
    EXPECT_EQ(sessions.front().id, "openCode:ses_59");
    EXPECT_EQ(sessions.back().id, "openCode:ses_10");
    EXPECT_TRUE(std::is_sorted(sessions.begin(), sessions.end(),
                               [](auto& a, auto& b) { return a.lastActivityAt > b.lastActivityAt; }));
    const auto& newest = sessions.front();
    EXPECT_EQ(newest.projectPath, "/home/dev/src/api-server");
    EXPECT_EQ(newest.projectName, "api-server");
    EXPECT_EQ(newest.model, "claude-sonnet-4-5");
    EXPECT_EQ(newest.tokens, (model::TokenUsage{1200, 340, 45000, 800}));
    EXPECT_EQ(newest.lastActivityAt, fromMs(baseMs + 59'000));
    EXPECT_EQ(newest.lastActivityAt - newest.startedAt, 1min);
    EXPECT_EQ(newest.sourcePath, dbPath.string());
    EXPECT_EQ(newest.state, model::SessionState::ended);
    EXPECT_EQ(newest.processID, std::nullopt);
    EXPECT_EQ(inspector->asked, std::vector<AgentTool>{AgentTool::openCode});

    const auto probe = provider.probe();
    EXPECT_EQ(probe, (model::ProviderProbeResult{AgentTool::openCode, true, model::SupportLevel::partial,
                                                 dbPath.string(), std::nullopt}));
}

TEST(OpenCodeProvider, FallsBackWhereColumnsAreEmpty)
{
    TempDir tmp;
    const auto dbPath = tmp / "opencode.db";
    {
        Sqlite db(dbPath);
        db.exec(nullableSchema);
        db.exec("INSERT INTO project VALUES ('prj_1', '/home/dev/src/worktree');"
                "INSERT INTO session (id, project_id, title, directory, path, time_created, time_updated) VALUES "
                "('no-title', NULL, NULL, NULL, NULL, 1, 6000),"
                "('path-only', NULL, 'p', NULL, '/home/dev/src/from-path', 1, 5000),"
                "('worktree', 'prj_1', 'w', NULL, NULL, 1, 4000),"
                "(NULL, NULL, 'no id', '/x', NULL, 1, 3000),"
                "('nothing', 'prj_missing', 'Only a title', NULL, NULL, 1, 2000);");
    }
    OpenCodeProvider provider(dbPath.string(), noProcesses());
    const auto sessions = provider.sessions();
    ASSERT_EQ(sessions.size(), 4u);
    EXPECT_EQ(sessions[0].projectName, "OpenCode Session");
    EXPECT_EQ(sessions[0].lastSnippet, "OpenCode Session");
    EXPECT_EQ(sessions[0].projectPath, std::nullopt);
    EXPECT_EQ(sessions[0].model, std::nullopt);
    EXPECT_EQ(sessions[0].tokens, model::TokenUsage{});
    EXPECT_EQ(sessions[1].projectPath, "/home/dev/src/from-path");
    EXPECT_EQ(sessions[2].projectPath, "/home/dev/src/worktree");
    EXPECT_EQ(sessions[2].projectName, "worktree");
    EXPECT_EQ(sessions[3].id, "openCode:nothing");
    EXPECT_EQ(sessions[3].projectPath, std::nullopt);
    EXPECT_EQ(sessions[3].projectName, "Only a title");
}

TEST(OpenCodeProvider, GivesEverySessionTheRunningProcess)
{
    TempDir tmp;
    const auto dbPath = tmp / "opencode.db";
    createCurrentDatabase(dbPath, 3);
    OpenCodeProvider provider(dbPath.string(), std::make_shared<FakeInspector>(std::vector<model::AgentProcess>{
                                                   {4242, "opencode", "/usr/bin/opencode", std::nullopt},
                                                   {4243, "opencode", "/usr/bin/opencode", std::nullopt}}));
    for (const auto& session : provider.sessions()) {
        EXPECT_EQ(session.processID, 4242);
        EXPECT_EQ(session.state, model::SessionState::idle);
    }
}

TEST(OpenCodeProvider, MissingDatabaseIsEmptyNotAFailure)
{
    TempDir tmp;
    OpenCodeProvider provider((tmp / "nowhere" / "opencode.db").string(), noProcesses());
    EXPECT_TRUE(provider.sessions().empty());
    const auto probe = provider.probe();
    EXPECT_FALSE(probe.installed);
    EXPECT_EQ(probe.supportLevel, model::SupportLevel::unavailable);
}

TEST(OpenCodeProvider, ReportsSchemaAndFileFailures)
{
    TempDir tmp;
    {
        Sqlite older(tmp / "older.db");
        older.exec(olderSchema);
        Sqlite noSession(tmp / "nosession.db");
        noSession.exec("CREATE TABLE project (id TEXT, worktree TEXT);");
    }
    writeFile(tmp / "notadb.db", std::string(4096, 'x'));

    OpenCodeProvider older((tmp / "older.db").string(), noProcesses());
    auto error = expectProviderError(older);
    EXPECT_EQ(error.kind(), ProviderError::Kind::unsupportedSchema);
    EXPECT_TRUE(std::string(error.what()).starts_with("Unsupported provider schema: no such column: s."))
        << error.what();

    OpenCodeProvider noSession((tmp / "nosession.db").string(), noProcesses());
    EXPECT_STREQ(expectProviderError(noSession).what(), "Unsupported provider schema: no such table: session");

    OpenCodeProvider notADatabase((tmp / "notadb.db").string(), noProcesses());
    error = expectProviderError(notADatabase);
    EXPECT_EQ(error.kind(), ProviderError::Kind::unreadableDatabase);
    EXPECT_STREQ(error.what(), "The provider database could not be opened read-only.");
}

TEST(OpenCodeProvider, UnreadableDatabaseFailsForAnUnprivilegedUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the check as another user";
    TempDir tmp;
    const auto dbPath = tmp / "opencode.db";
    createCurrentDatabase(dbPath, 1);
    fs::permissions(dbPath, fs::perms::owner_read | fs::perms::owner_write);
    const int code = runAsNobody([&] {
        try {
            OpenCodeProvider(dbPath.string(), noProcesses()).sessions();
        } catch (const ProviderError& error) {
            return error.kind() == ProviderError::Kind::unreadableDatabase ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(OpenCodeProvider, PathsWithUriCharactersOpenTheRightFile)
{
    TempDir tmp;
    // Unencoded, "x%41" would decode to "xA" and open the decoy.
    {
        Sqlite decoy(tmp / "xA" / "opencode.db");
        decoy.exec(currentSchema);
        decoy.exec(insertSession("decoy", baseMs));
    }
    for (const std::string folder : {"x%41", "what?mode=rw", "hash#tag", "sp ace"}) {
        const auto dbPath = tmp / folder / "opencode.db";
        {
            Sqlite db(dbPath);
            db.exec(currentSchema);
            db.exec(insertSession("real", baseMs));
        }
        OpenCodeProvider provider(dbPath.string(), noProcesses());
        const auto sessions = provider.sessions();
        ASSERT_EQ(sessions.size(), 1u) << folder;
        EXPECT_EQ(sessions.front().id, "openCode:real") << folder;
    }
}

TEST(OpenCodeProvider, ReadingAWalDatabaseLeavesItsFolderUntouched)
{
    TempDir tmp;
    const auto dbPath = tmp / "opencode.db";
    {
        Sqlite db(dbPath);
        db.exec("PRAGMA journal_mode=WAL;");
        db.exec(currentSchema);
        db.exec(insertSession("ses_a", baseMs));
    } // the last connection checkpoints and removes -wal and -shm
    ASSERT_FALSE(fs::exists(tmp / "opencode.db-wal"));
    const auto before = snapshot(tmp.path());

    OpenCodeProvider provider(dbPath.string(), noProcesses());
    FolderActivity activity(tmp.path());
    EXPECT_EQ(provider.sessions().size(), 1u);
    EXPECT_EQ(provider.sessions().size(), 1u);
    EXPECT_EQ(activity.events(), std::vector<std::string>{});
    EXPECT_EQ(snapshot(tmp.path()), before);
}

TEST(OpenCodeProvider, ReadsBesideALiveWriterWithoutWaitingOrWriting)
{
    TempDir tmp;
    const auto dbPath = tmp / "opencode.db";
    Sqlite writer(dbPath);
    writer.exec("PRAGMA journal_mode=WAL;");
    writer.exec(currentSchema);
    writer.exec(insertSession("committed", baseMs));
    writer.exec("BEGIN IMMEDIATE;");
    writer.exec(insertSession("uncommitted", baseMs + 1000));
    ASSERT_TRUE(fs::exists(tmp / "opencode.db-wal"));
    if (::geteuid() == 0) {
        // The reader runs as nobody; like the real user it must be able to write these files.
        for (const auto& entry : fs::directory_iterator(tmp.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
    const auto before = snapshot(tmp.path());

    // The reader is another process, as OpenCode and Loomwatch are.
    FolderActivity activity(tmp.path());
    const int code = runInOtherProcess([&] {
        OpenCodeProvider provider(dbPath.string(), noProcesses());
        const auto sessions = provider.sessions();
        return sessions.size() == 1 && sessions.front().id == "openCode:committed" ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(activity.events(), std::vector<std::string>{});
    EXPECT_EQ(snapshot(tmp.path()), before);
    writer.exec("COMMIT;");
}

TEST(OpenCodeProvider, ChangesBesideTheDatabaseSendEventsUntilTheProviderIsGone)
{
    TempDir tmp;
    const auto dbPath = tmp / "opencode.db";
    createCurrentDatabase(dbPath, 1);
    auto provider = std::make_unique<OpenCodeProvider>(dbPath.string(), noProcesses());
    auto events = provider->events();
    writeFile(tmp / "opencode.db-journal", "x");

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::optional<model::ProviderEvent> event;
    while (!event && std::chrono::steady_clock::now() < deadline) {
        event = events.tryReceive();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(event, model::ProviderEvent::changed(AgentTool::openCode));
    provider.reset();
    while (events.tryReceive()) {
    }
    EXPECT_TRUE(events.isFinished());
}
