// The store's file: its place, the connection to it, and what the file turned out to be.
#pragma once

#include "platform/registry/RegistryTypes.h"
#include "platform/registry/StoreTrouble.h"
#include "platform/registry/store/BusyBudget.h"
#include "platform/registry/store/Connection.h"
#include "platform/registry/store/Internal.h"
#include "platform/registry/store/Transaction.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace registry
{
// Opens the store where the environment puts it, with its folders; sets a damaged file aside
// and starts a fresh one; keeps a newer version's file unchanged; syncs the log. Every SQLite
// result becomes a registry status in Status, and nowhere else.
class StoreFile
{
public:
    // `budget` holds the waits for the other process's locks.
    explicit StoreFile(BusyBudget& budget) : m_budget(budget) {}
    ~StoreFile() { Close(); }
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // Opens the store unless it is open. Its place is chosen again when `mayMove` (no handle
    // refers to the current store).
    LONG Ready(bool mayMove);
    LONG Status(int result);
    // Whether a Status since the last ForgetFailure was a failure.
    bool Failed() const { return m_failed; }
    void ForgetFailure() { m_failed = false; }
    // The status of a change to a store that must not be changed, or ERROR_SUCCESS.
    LONG Refused() const;

    // A change was committed; Sync makes it durable.
    void Changed() { m_dirty = true; }
    bool Dirty() const { return m_dirty; }
    LONG Sync();

    bool IsOpen() const { return m_connection.Handle() != nullptr; }
    Connection& Database() { return m_connection; }
    Transaction::Statements& Transactions() { return m_transactions; }
    bool Writable() const { return m_writable; }
    // Counts the stores opened, so that what refers to a store set aside goes stale.
    std::uint64_t Generation() const { return m_generation; }
    // What lay behind the last failure: what stands at the store's path when that was the
    // cause, else the system's error behind the last failure that the file system caused.
    RegStoreTrouble Trouble() const;

private:
    int Open();
    void Close();
    bool SetAside();
    int SyncLog();
    bool OpenedWhereJudged(const struct stat& judged, int which);

    BusyBudget& m_budget;
    std::string m_path;
    Connection m_connection;
    Transaction::Statements m_transactions{m_connection};
    bool m_writable = false;
    bool m_damaged = false;
    bool m_failed = false;
    // Commits not yet synced to disk.
    bool m_dirty = false;
    std::uint64_t m_generation = 0;
    // Written by a newer version: read where its tables are ours, never written.
    bool m_newer = false;
    bool m_newerUnknown = false;
    // What the file system said behind the last failure, with the path that refused where
    // one did.
    RegStoreTrouble m_systemTrouble;
    // What stood at the path, or the folder, when the last open or set-aside failed for it;
    // reset at each open.
    RegStoreTrouble m_pathTrouble;
};
} // namespace registry
