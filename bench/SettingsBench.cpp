// CDeviceSettings load and save against the least SQLite can do for the same work on the same
// file: one transaction that walks the settings path and reads the values a load reads (the
// two device names, the window's size and the lane scale), or, committed synchronously, writes
// the two names, with statements prepared beforehand.
#include "bench/Figure.h"
#include "setup/DeviceSettings.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Compare fills the two in this order, ours before limit, each a median in microseconds per call.
struct Figures
{
    double ours;
    double limit;
};

// Median, over rounds taken in turn after one of each to warm up, of the mean time of one
// call in microseconds. Taking turns gives both the same state of the file and its log.
Figures Compare(int callsPerRound, const std::function<void(int)>& ours,
                const std::function<void(int)>& limit)
{
    std::vector<double> rounds[2];
    // The count runs on over both sides and all rounds. With 100 calls a round, ours gets 0 to 99
    // first, limit 100 to 199, then ours 200 to 299.
    int done = 0;
    for (int round = 0; round < 8; ++round)
        for (int side = 0; side < 2; ++side)
        {
            const std::function<void(int)>& call = side == 0 ? ours : limit;
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < callsPerRound; ++i)
                call(done++);
            const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
            // Round 0 runs both sides but is not kept, so seven means remain for each median.
            if (round > 0)
                rounds[side].push_back(spent.count() / callsPerRound);
        }
    return {Median(rounds[0]), Median(rounds[1])};
}

// SQLITE_DONE passes too, so a lookup that finds no row is not reported here.
void Check(int result, sqlite3* db)
{
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
    {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A second connection to the store, with every statement compiled once in the constructor, so that
// Load and Save spend their time only on binding, stepping and the transaction itself.
class Bare
{
public:
    explicit Bare(const std::string& file)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error, so the store must have been
        // written before this runs. Its tables must exist as well, or the statements below fail to
        // compile.
        Check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr), m_db);
        sqlite3_busy_timeout(m_db, 10000);
        // The setting belongs to the connection, not to the file. FULL makes a commit wait for the
        // disk, which is the larger part of what a save costs.
        Check(sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr), m_db);
        m_begin = Prepare("BEGIN");
        // Takes the write lock at once. A plain BEGIN would start as a reader in Walk and need an
        // upgrade at the first Write, which SQLite can refuse without waiting out the busy
        // timeout.
        m_beginWrite = Prepare("BEGIN IMMEDIATE");
        m_commit = Prepare("COMMIT");
        m_find = Prepare("SELECT id FROM registry_keys WHERE parent = ?1 AND name = ?2");
        m_read = Prepare("SELECT data FROM registry_values WHERE parent = ?1 AND name = ?2");
        // The conflict clause needs a unique index on parent and name. A value already there is
        // updated, so repeated saves add no rows.
        m_write = Prepare("INSERT INTO registry_values (parent, name, type, data)"
                          " VALUES (?1, ?2, 1, ?3) ON CONFLICT (parent, name)"
                          " DO UPDATE SET type = excluded.type, data = excluded.data");
    }
    ~Bare()
    {
        // Statements go before the connection: sqlite3_close refuses to close while one is left.
        for (sqlite3_stmt* statement : {m_begin, m_beginWrite, m_commit, m_find, m_read, m_write})
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    void Load(std::vector<std::string>& values)
    {
        // This BEGIN takes no lock yet; the first SELECT in Walk does, and the reads after it
        // share that snapshot until the commit.
        Step(m_begin);
        const sqlite3_int64 key = Walk();
        values.clear();
        for (const char* name :
             {"InputDevice", "OutputDevice", "WindowWidth", "WindowHeight", "LaneScale"})
            values.push_back(Read(key, name));
        Step(m_commit);
    }

    void Save(const std::string& input, const std::string& output)
    {
        Step(m_beginWrite);
        const sqlite3_int64 key = Walk();
        Write(key, "InputDevice", input);
        Write(key, "OutputDevice", output);
        Step(m_commit);
    }

private:
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
              m_db);
        return statement;
    }
    void Step(sqlite3_stmt* statement)
    {
        // Checked before the reset, while the connection's message still belongs to this step. The
        // reset readies the statement for its next use.
        Check(sqlite3_step(statement), m_db);
        sqlite3_reset(statement);
    }
    // Goes down one key per lookup: the id found for SOFTWARE is the parent when Pelto is looked
    // up, and so on, until the id of UserSetup is left as the parent of the values.
    sqlite3_int64 Walk()
    {
        sqlite3_int64 id = 1; // HKEY_LOCAL_MACHINE
        for (const char* name : {"SOFTWARE", "Pelto", "Setup", "UserSetup"})
        {
            sqlite3_bind_int64(m_find, 1, id);
            sqlite3_bind_text(m_find, 2, name, -1, SQLITE_STATIC);
            Check(sqlite3_step(m_find), m_db);
            id = sqlite3_column_int64(m_find, 0);
            // Reset only after the column is read, and before the next pass binds: SQLite refuses
            // to bind to a statement that is still on a row.
            sqlite3_reset(m_find);
        }
        return id;
    }
    std::string Read(sqlite3_int64 key, const char* name)
    {
        sqlite3_bind_int64(m_read, 1, key);
        sqlite3_bind_text(m_read, 2, name, -1, SQLITE_STATIC);
        Check(sqlite3_step(m_read), m_db);
        // Copied before the reset, which ends the life of the blob's memory. The length comes from
        // the terminating zero, so the row must exist and its data must hold one.
        std::string text(static_cast<const char*>(sqlite3_column_blob(m_read, 0)));
        sqlite3_reset(m_read);
        return text;
    }
    void Write(sqlite3_int64 key, const char* name, const std::string& text)
    {
        sqlite3_bind_int64(m_write, 1, key);
        sqlite3_bind_text(m_write, 2, name, -1, SQLITE_STATIC);
        // One byte more than the text, for the terminating zero Read depends on: a name of 29
        // characters is stored as 30 bytes. SQLITE_STATIC makes no copy, which holds because the
        // text outlives the Step below.
        sqlite3_bind_blob(m_write, 3, text.c_str(), int(text.size() + 1), SQLITE_STATIC);
        Step(m_write);
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_beginWrite = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_read = nullptr;
    sqlite3_stmt* m_write = nullptr;
};
} // namespace

int main()
{
    std::string folder = (std::filesystem::temp_directory_path() / "pelto-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return 1;
    // Set before the settings object exists, so that its store is made in this folder, where Bare
    // opens it.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);

    const std::string names[2] = {"Built-in Audio Analog Stereo", "USB Audio Device Multichannel"};
    CDeviceSettings settings;
    settings.SetInputDevice(names[0].c_str());
    settings.SetOutputDevice(names[1].c_str());
    settings.SaveToRegistry();
    settings.SetWindowSize(CSize(720, 520));
    settings.SaveLayoutToRegistry();

    {
        // The inner block closes this connection before the folder is removed.
        Bare bare(folder + "/pelto/registry.db");
        std::vector<std::string> values;
        const Figures load = Compare(
            2000, [&](int) { settings.LoadFromRegistry(); }, [&](int) { bare.Load(values); });
        const Figures save = Compare(
            100,
            [&](int i)
            {
                // An odd and an even call swap the names, so a save changes both values: call 99
                // leaves names[1] as the input, and call 100, the first of the other side, writes
                // names[0].
                settings.SetInputDevice(names[i % 2].c_str());
                settings.SetOutputDevice(names[(i + 1) % 2].c_str());
                settings.SaveToRegistry();
            },
            [&](int i) { bare.Save(names[i % 2], names[(i + 1) % 2]); });
        PrintFigure("settings_load", load.ours, load.limit, "us");
        PrintFigure("settings_save", save.ours, save.limit, "us");
    }
    std::filesystem::remove_all(folder);
    return 0;
}
