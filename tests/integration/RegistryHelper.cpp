// A second recorder process for the registry store tests, driven through its arguments and
// its standard input and output.
//
//   load                  prints "loaded|IN|OUT" as loaded
//   save IN OUT           prints "loaded|IN|OUT" as loaded, saves the names given, prints
//                         "stored" or "not stored|REASON", and prints "saved|IN|OUT" as a
//                         fresh load then finds them
//   save-at-go IN OUT     prints "ready", waits for a line on its input, saves as "save" does
//                         and prints "opened START_NS END_NS": when its first load began and
//                         ended, the first use of the store
//   hold MODE             holds the store's file locked, as another program might: MODE
//                         "immediate" holds a write transaction (BEGIN IMMEDIATE),
//                         "exclusive" locks out readers as well
//                         (exclusive locking mode, BEGIN EXCLUSIVE); prints "held" once it
//                         does, or "failed|MESSAGE", and lets go at a line on its input
//   write-many PREFIX N   prints "ready", waits for a line on its input, then writes the
//                         values PREFIX0 ... PREFIX<N-1>, each holding its own name, and
//                         prints "done START_NS END_NS FAILED"
//   churn FIRST SIZE [N]  saves both names as ChurnName(i, SIZE) for i = FIRST, FIRST + 1, ...
//                         and prints i after each save, N times or until it is killed
#include "app/StoreMessages.h"
#include "setup/DeviceSettings.h"
#include "setup/RegistryKey.h"
#include "tests/integration/ChurnName.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <time.h>

namespace
{
long long Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void PrintNames(const char* what, const CDeviceSettings& settings)
{
    std::printf("%s|%s|%s\n", what, static_cast<const char*>(settings.GetInputDevice()),
                static_cast<const char*>(settings.GetOutputDevice()));
}

int Save(const char* input, const char* output, bool atGo)
{
    if (atGo)
    {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
    }
    const long long start = Now();
    CDeviceSettings settings;
    const long long loaded = Now();
    PrintNames("loaded", settings);
    settings.SetInputDevice(input);
    settings.SetOutputDevice(output);
    if (settings.SaveToRegistry())
        std::printf("stored\n");
    else
        std::printf("not stored|%s\n", static_cast<const char*>(SettingsNotSavedReason(
                                           settings.GetSaveStatus(), settings.GetSaveTrouble())));
    PrintNames("saved", CDeviceSettings());
    if (atGo)
        std::printf("opened %lld %lld\n", start, loaded);
    return 0;
}

int Hold(const std::string& mode)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file = std::string(config != nullptr ? config : "") + "/pelto/registry.db";
    const std::string sql = mode == "exclusive"
                                ? "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                  "SELECT count(*) FROM registry_keys"
                                : "BEGIN IMMEDIATE";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        std::printf("failed|%s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    sqlite3_close(db);
    return 0;
}

int WriteMany(const std::string& prefix, int count)
{
    CRegistryKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelto\\Stress");
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    const long long start = Now();
    int failed = 0;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = prefix + std::to_string(i);
        if (!key.WriteString("Values", name.c_str(), name.c_str()))
            ++failed;
    }
    std::printf("done %lld %lld %d\n", start, Now(), failed);
    return 0;
}

int Churn(long first, std::size_t size, long count)
{
    CDeviceSettings settings;
    for (long i = first; count == 0 || i < first + count; ++i)
    {
        const std::string name = ChurnName(i, size);
        settings.SetInputDevice(name.c_str());
        settings.SetOutputDevice(name.c_str());
        settings.SaveToRegistry();
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "load" && argc == 2)
    {
        PrintNames("loaded", CDeviceSettings());
        return 0;
    }
    if ((command == "save" || command == "save-at-go") && argc == 4)
        return Save(argv[2], argv[3], command == "save-at-go");
    if (command == "hold" && argc == 3)
        return Hold(argv[2]);
    if (command == "write-many" && argc == 4)
        return WriteMany(argv[2], std::atoi(argv[3]));
    if (command == "churn" && (argc == 4 || argc == 5))
        return Churn(std::atol(argv[2]), std::strtoul(argv[3], nullptr, 10),
                     argc == 5 ? std::atol(argv[4]) : 0);
    std::fprintf(stderr,
                 "usage: %s load | save IN OUT | save-at-go IN OUT | hold immediate|exclusive | "
                 "write-many PREFIX N | churn FIRST SIZE [N]\n",
                 argv[0]);
    return 2;
}
