// The calls of one short use of the store: their wait budget and the snapshot they read.
#pragma once

#include "platform/registry/store/BusyBudget.h"
#include "platform/registry/store/Internal.h"
#include "platform/registry/store/StoreFile.h"
#include "platform/registry/store/Transaction.h"

#include <cstdint>

namespace registry
{
// A session's waits share one budget. Its reads go through one read transaction, taken at
// its first read and kept until its end, its next change or its next failure. Sessions nest;
// the outermost end ends it. Outside a session every call is a session of its own.
class Session
{
public:
    Session(StoreFile& file, BusyBudget& budget) : m_file(file), m_budget(budget) {}

    void Begin();
    void End();
    void BeginCall();
    void EndCall();
    bool Active() const { return m_depth > 0; }

    // Opens the snapshot that reads go through, unless one (or a write) is open.
    int Snapshot();
    // The snapshot now open, as a number no other snapshot had; 0 when none is open. What
    // was read through it holds while it stays open.
    std::uint64_t CurrentSnapshot() const;
    // A write transaction: a writer starts from the latest state, not from the snapshot.
    Transaction Write();

private:
    void EndSnapshot();

    StoreFile& m_file;
    BusyBudget& m_budget;
    int m_depth = 0;
    // The open snapshot's number (0: none), the last number given, and the store it was
    // taken on: the snapshot ends when that store closes.
    std::uint64_t m_snapshot = 0;
    std::uint64_t m_snapshotsTaken = 0;
    std::uint64_t m_snapshotGeneration = 0;
};
} // namespace registry
