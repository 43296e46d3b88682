// Any bytes as a sequence of registry calls: every result, out-parameter and stored byte must
// agree with a small model of the calls' semantics, kept in memory. At the end of each input
// the store file itself is read with SQLite and compared with the model.
//
// registry_fuzz runs every input on one store per process, which its own connection empties
// between inputs; registry_fresh_fuzz (FRESH_STORE_PER_INPUT) makes a fresh store per input,
// for the paths of a store's first open, at a fifth of the speed.
#include "platform/registry/Registry.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/ScratchFolder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Names compare as the registry's do: ASCII letters without regard to case, other bytes as
// they are.
std::string Folded(const std::string& name)
{
    // The result serves as a map key only; the spelling first given stays in the name members.
    // "Key", "KEY" and "kEy" all fold to "key", while "\xc4" and "\xe4" stay two names, because
    // only A to Z is changed.
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Kept under its folded name in ModelKey::values. Setting it again replaces type and data but not
// the name, so the spelling of the first call is what must be found in the store file.
struct ModelValue
{
    std::string name; // as first stored
    DWORD type;
    std::vector<BYTE> data;
};

// A deleted key keeps its entry, since open handles may still refer to it by number and must then
// get ERROR_KEY_DELETED instead of some other key's answers.
struct ModelKey
{
    std::string name;
    // An index into Model::keys, or -1 for a root. PathOf stops climbing at -1, and DeleteKey
    // expects a refusal there.
    int parent;
    bool alive;
    std::map<std::string, int> subkeys; // folded name -> key
    // By folded name. The empty name is a value like the others, and a null name in a call means
    // the same one.
    std::map<std::string, ModelValue> values;
};

// These numbers must match the order of the first two entries of Model::keys, and also the root
// ids in the store file less one, as StoreChecker::Lines computes them.
constexpr int kLocalMachine = 0;
constexpr int kCurrentUser = 1;

struct ModelHandle
{
    HKEY real;
    // Stays set after a close; PickTarget looks at `open` first and hides the key of a closed
    // handle.
    int key;
    // The rights asked for at opening. The model tests them in SetValue, QueryValue and
    // DeleteValue; opening, creating, deleting and flushing keys do not depend on them.
    REGSAM access;
    bool open;
};

// The model: keys by number (never reused) and the handles opened so far.
struct Model
{
    std::vector<ModelKey> keys{{"HKEY_LOCAL_MACHINE", -1, true, {}, {}},
                               {"HKEY_CURRENT_USER", -1, true, {}, {}}};
    // Closed handles stay in the list, so that later calls can be tried on them too.
    std::vector<ModelHandle> handles;

    // Looks one level down only; longer paths are walked name by name by the callers. `parent`
    // must be a valid index, dead or alive: a deleted key has no subkeys, so nothing is found
    // below it.
    std::optional<int> Find(int parent, const std::string& name) const
    {
        const auto found = keys[parent].subkeys.find(Folded(name));
        if (found == keys[parent].subkeys.end())
            return std::nullopt;
        return found->second;
    }
};

// The names of a path, or nothing for a path the calls refuse.
std::optional<std::vector<std::string>> Split(const char* path)
{
    std::vector<std::string> names;
    // Null and the empty string both give an empty list, which means the key of the handle itself.
    // Calls that treat null differently test for it on their own.
    if (path == nullptr)
        return names;
    std::string rest = path;
    // Tested before the trailing backslashes go, so a path of backslashes alone is refused and
    // does not shrink to the empty path.
    if (!rest.empty() && rest[0] == '\\')
        return std::nullopt;
    while (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    std::size_t start = 0;
    while (start < rest.size())
    {
        // Without a further backslash find gives npos, which min turns into the end of the string.
        // For "a\b\c" the ends are 1, 3 and 5. For "a\\b" with two backslashes the second round
        // has start and end both at 2: an empty name, which refuses the path.
        const std::size_t end = std::min(rest.find('\\', start), rest.size());
        if (end == start)
            return std::nullopt;
        names.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The input, read byte by byte; zeros once it is used up.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Asked between calls only. A call begun on the last byte still gets all its arguments, as
    // zeros, so no input is cut off in the middle of a call.
    bool More() const { return m_at < m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    // Borrowed from the caller, which must keep the bytes alive as long as the Input.
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Case variants of a few names, and bytes above 127 (which have no case).
const char* const kNames[] = {"a",     "A",    "Key",    "KEY",     "kEy",
                              "\xe4",  "\xc4", "x\xe4y", "Pelto",   "pELTO",
                              "Setup", "a\\b", "A\\B",   "a\\b\\c", "Pelto\\Setup",
                              "a\\",   "\\a",  "a\\\\b", "",        "\xff\x80"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

const char* PickName(Input& in)
{
    const std::uint8_t pick = in.Byte();
    // 255 is kept for null; the rest wrap around the 20 names, so 254 picks number 14,
    // "Pelto\Setup". DeleteKey uses 254 for null instead.
    return pick == 255 ? nullptr : kNames[pick % kNameCount];
}

constexpr REGSAM kAccesses[] = {KEY_ALL_ACCESS, KEY_READ, KEY_WRITE,           KEY_QUERY_VALUE,
                                KEY_SET_VALUE,  0,        KEY_READ | KEY_WRITE};

// Out-parameters start with these values, so that one the call left alone can be told from one it
// set to null or zero.
HKEY const kSentinel = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0xdeadbee0));
constexpr DWORD kDwordSentinel = 0xdeadbeef;

// A handle to call with: a root, one of those opened (open or closed), or a bad one.
struct Target
{
    HKEY real;
    // The model's handle, or -1 for a root or a bad handle.
    int handle;
    // The key it refers to, or -1 for a bad handle.
    int key;
    REGSAM access;
};

// The low three bits choose the kind of handle and the upper five the entry. With four handles
// opened, 43 has low bits 3 and upper part 5, which picks entry 1. The upper part ends at 31, so
// entries after the first 32 are not reached.
Target PickTarget(Input& in, const Model& model)
{
    const std::uint8_t pick = in.Byte();
    if (pick % 8 == 0)
        return {HKEY_LOCAL_MACHINE, -1, kLocalMachine, KEY_ALL_ACCESS};
    if (pick % 8 == 1)
        return {HKEY_CURRENT_USER, -1, kCurrentUser, KEY_ALL_ACCESS};
    if (pick % 8 == 2 || model.handles.empty())
        return {pick % 16 == 2 ? nullptr : reinterpret_cast<HKEY>(std::uintptr_t{0x7777}), -1, -1,
                0};
    const int index = static_cast<int>(pick / 8 % model.handles.size());
    const ModelHandle& handle = model.handles[index];
    // A closed handle keeps its index but loses its key, which makes the calls below expect
    // ERROR_INVALID_HANDLE, a second close included.
    if (!handle.open)
        return {handle.real, index, -1, 0};
    return {handle.real, index, handle.key, handle.access};
}

bool IsRoot(HKEY key)
{
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER;
}

// The common prefix of the calls on a handle: the status it gives before any work.
LONG HandleStatus(const Target& target)
{
    return target.key < 0 ? ERROR_INVALID_HANDLE : ERROR_SUCCESS;
}

// What is missing below `parent`: the key itself may have gone.
LONG Missing(const Model& model, int parent)
{
    // To be asked only after a lookup failed. Deleting a key removes its values and needs its
    // subkeys gone, so every lookup in a deleted key ends here.
    return model.keys[parent].alive ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// Opens `names` below `parent` in the model: the status and the key.
LONG ModelOpen(const Model& model, int parent, const std::vector<std::string>& names, int& key)
{
    // After a failure `key` holds the last key reached, not a result; callers must look at the
    // status before they use it.
    key = parent;
    if (names.empty())
        return model.keys[parent].alive ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    for (std::size_t depth = 0; depth < names.size(); ++depth)
    {
        const std::optional<int> next = model.Find(key, names[depth]);
        // Only the starting key can have been deleted. The deeper ones were reached through a
        // subkey map, and DeleteKey takes a key out of its parent's map when it dies.
        if (!next)
            return depth == 0 ? Missing(model, parent) : ERROR_FILE_NOT_FOUND;
        key = *next;
    }
    return ERROR_SUCCESS;
}

void AddHandle(Model& model, HKEY real, int key, REGSAM access)
{
    // Two open handles must differ even when they refer to the same key, because each has its own
    // rights and is closed on its own.
    for (const ModelHandle& handle : model.handles)
        Check(!handle.open || handle.real != real, "a new handle equals an open one");
    Check(!IsRoot(real) && real != nullptr, "a new handle is a root or null");
    model.handles.push_back({real, key, access, true});
}

void OpenKey(Input& in, Model& model)
{
    const Target target = PickTarget(in, model);
    const char* path = PickName(in);
    const REGSAM access = kAccesses[in.Byte() % std::size(kAccesses)];
    HKEY result = kSentinel;
    const LONG status = RegOpenKeyExA(target.real, path, 0, access, &result);

    // The order of these tests is part of what is checked: with a bad handle and a bad path
    // together, the handle's error must come back.
    LONG expected = HandleStatus(target);
    const std::optional<std::vector<std::string>> names = Split(path);
    if (expected == ERROR_SUCCESS && !names)
        expected = ERROR_BAD_PATHNAME;
    int key = -1;
    if (expected == ERROR_SUCCESS)
        expected = ModelOpen(model, target.key, *names, key);
    Check(status == expected, "RegOpenKeyExA: status differs from the model");
    if (status != ERROR_SUCCESS)
    {
        Check(result == nullptr, "RegOpenKeyExA: handle not null after a failure");
        return;
    }
    // Two openings of one key give two entries here with the same key number.
    AddHandle(model, result, key, access);
}

void CreateKey(Input& in, Model& model, bool extended)
{
    const Target target = PickTarget(in, model);
    const char* path = PickName(in);
    // Read for the short form as well, which has no use for it: its handles get KEY_ALL_ACCESS
    // below.
    const REGSAM access = kAccesses[in.Byte() % std::size(kAccesses)];
    HKEY result = kSentinel;
    DWORD disposition = kDwordSentinel;
    const LONG status =
        extended ? RegCreateKeyExA(target.real, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                   nullptr, &result, &disposition)
                 : RegCreateKeyA(target.real, path, &result);

    const std::optional<std::vector<std::string>> names = Split(path);
    // A null path fails the extended form before its handle is even looked at, whereas the short
    // form takes null as the empty path.
    LONG expected = extended && path == nullptr ? ERROR_INVALID_PARAMETER : HandleStatus(target);
    // The short form gives back the handle itself for an empty path.
    const bool same = !extended && (path == nullptr || path[0] == '\0');
    if (expected == ERROR_SUCCESS && !names)
        expected = ERROR_BAD_PATHNAME;
    int key = -1;
    bool created = false;
    // The empty path of the short form skips the model's lookup, so a handle whose key was deleted
    // is expected back with success too.
    if (expected == ERROR_SUCCESS && !same)
    {
        expected = ModelOpen(model, target.key, *names, key);
        // Only a missing name leads to creation. ERROR_KEY_DELETED stays as it is: nothing can be
        // made below a deleted key.
        if (expected == ERROR_FILE_NOT_FOUND)
        {
            expected = ERROR_SUCCESS;
            created = true;
            // ModelOpen may have moved `key` part of the way, so the walk starts again at the
            // target. With "a" present, "a\b\c" steps over "a" and adds "b" and "c".
            key = target.key;
            for (const std::string& name : *names)
            {
                if (const std::optional<int> next = model.Find(key, name))
                {
                    key = *next;
                    continue;
                }
                // The push_back can move all keys in memory, so the parent is reached by its
                // number afterwards and no reference is held across this line.
                model.keys.push_back({name, key, true, {}, {}});
                const int added = static_cast<int>(model.keys.size() - 1);
                model.keys[key].subkeys[Folded(name)] = added;
                key = added;
            }
        }
    }
    Check(status == expected, "RegCreateKey: status differs from the model");
    if (status != ERROR_SUCCESS)
    {
        Check(result == nullptr, "RegCreateKey: handle not null after a failure");
        Check(disposition == kDwordSentinel, "RegCreateKeyExA: disposition set on a failure");
        return;
    }
    // No new handle was opened, so none is added; a second entry for the same value would be
    // closed twice at the end of the input.
    if (same)
    {
        Check(result == target.real, "RegCreateKeyA: an empty path gave another handle");
        return;
    }
    if (extended)
        Check(disposition == (created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY),
              "RegCreateKeyExA: disposition differs from the model");
    AddHandle(model, result, key, extended ? access : KEY_ALL_ACCESS);
}

void SetValue(Input& in, Model& model)
{
    const Target target = PickTarget(in, model);
    const char* name = PickName(in);
    const DWORD type = in.Byte() % 12;
    // At most 47 bytes, while QueryValue offers up to 51, so that buffers both too small and too
    // large come up.
    const std::size_t size = in.Byte() % 48;
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(in.Byte());
    const bool nullData = in.Byte() % 8 == 0;
    const LONG status =
        RegSetValueExA(target.real, name, 0, type, nullData ? nullptr : bytes.data(), DWORD(size));

    // Null data with a size is refused before the handle is looked at. Null with size 0 is a valid
    // empty value.
    LONG expected = nullData && size != 0 ? ERROR_NOACCESS : HandleStatus(target);
    if (expected == ERROR_SUCCESS && (target.access & KEY_SET_VALUE) == 0)
        expected = ERROR_ACCESS_DENIED;
    // Rights come before the deleted key: a handle without KEY_SET_VALUE gets ERROR_ACCESS_DENIED
    // even when its key is gone.
    if (expected == ERROR_SUCCESS && !model.keys[target.key].alive)
        expected = ERROR_KEY_DELETED;
    Check(status == expected, "RegSetValueExA: status differs from the model");
    if (status != ERROR_SUCCESS)
        return;
    const std::string given = name != nullptr ? name : "";
    auto& values = model.keys[target.key].values;
    const auto found = values.find(Folded(given));
    if (found == values.end())
        values[Folded(given)] = {given, type, bytes};
    else
    {
        found->second.type = type;
        found->second.data = bytes;
    }
}

void QueryValue(Input& in, Model& model)
{
    const Target target = PickTarget(in, model);
    const char* name = PickName(in);
    // The lowest bit asks for the data, the next for the type and the third for the size. 5 gives
    // buffer and size without type; 6 gives type and size without buffer. A buffer brings its size
    // along whatever the third bit says.
    const std::uint8_t form = in.Byte();
    const bool withBuffer = form % 2 == 1;
    const bool withType = form / 2 % 2 == 1;
    const bool withSize = withBuffer || form / 4 % 2 == 1;
    const DWORD room = in.Byte() % 52;

    // One byte more than the call is told of, so that a write just past the end shows, and so that
    // data() is not null when room is 0.
    std::vector<BYTE> buffer(room + 1, 0xab);
    DWORD type = kDwordSentinel;
    DWORD size = withBuffer ? room : kDwordSentinel;
    const LONG status =
        RegQueryValueExA(target.real, name, nullptr, withType ? &type : nullptr,
                         withBuffer ? buffer.data() : nullptr, withSize ? &size : nullptr);

    LONG expected = HandleStatus(target);
    if (expected == ERROR_SUCCESS && (target.access & KEY_QUERY_VALUE) == 0)
        expected = ERROR_ACCESS_DENIED;
    const ModelValue* value = nullptr;
    if (expected == ERROR_SUCCESS)
    {
        const auto& values = model.keys[target.key].values;
        const auto found = values.find(Folded(name != nullptr ? name : ""));
        if (found == values.end())
            expected = Missing(model, target.key);
        else
            value = &found->second;
    }
    // An exact fit is enough: 10 bytes go into a room of 10, while a room of 9 gives
    // ERROR_MORE_DATA.
    if (value != nullptr && withBuffer && value->data.size() > room)
        expected = ERROR_MORE_DATA;
    Check(status == expected, "RegQueryValueExA: status differs from the model");

    const DWORD stored = value != nullptr ? static_cast<DWORD>(value->data.size()) : 0;
    const bool copied = status == ERROR_SUCCESS && withBuffer;
    // Covers the whole buffer: the stored bytes first, then untouched filler. After
    // ERROR_MORE_DATA all of it must still be filler, so a partly copied value fails here.
    for (DWORD i = 0; i < buffer.size(); ++i)
        Check(buffer[i] == (copied && i < stored ? value->data[i] : 0xab),
              "RegQueryValueExA: buffer differs from the model");
    // Holds for success and for ERROR_MORE_DATA alike: in both the caller learns the type and the
    // full stored size, which is what it needs to come back with a larger buffer.
    if (value != nullptr)
    {
        Check(type == (withType ? value->type : kDwordSentinel),
              "RegQueryValueExA: type differs from the model");
        Check(size == (withSize ? stored : kDwordSentinel),
              "RegQueryValueExA: size differs from the model");
        return;
    }
    Check(type == kDwordSentinel, "RegQueryValueExA: type set on a failure");
    // A missing value reports no data when only its size was asked for.
    const bool noData =
        (status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED) && !withBuffer && withSize;
    Check(size == (noData       ? 0
                   : withBuffer ? room
                                : kDwordSentinel),
          "RegQueryValueExA: size changed on a failure");
}

void DeleteValue(Input& in, Model& model)
{
    const Target target = PickTarget(in, model);
    const char* name = PickName(in);
    const LONG status = RegDeleteValueA(target.real, name);

    LONG expected = HandleStatus(target);
    if (expected == ERROR_SUCCESS && (target.access & KEY_SET_VALUE) == 0)
        expected = ERROR_ACCESS_DENIED;
    if (expected == ERROR_SUCCESS)
    {
        auto& values = model.keys[target.key].values;
        const auto found = values.find(Folded(name != nullptr ? name : ""));
        // The model gives the value up only when the registry reported success. Any other status
        // differs from the expected one and ends the run at the check below.
        if (found == values.end())
            expected = Missing(model, target.key);
        else if (status == ERROR_SUCCESS)
            values.erase(found);
    }
    Check(status == expected, "RegDeleteValueA: status differs from the model");
}

void DeleteKey(Input& in, Model& model)
{
    const Target target = PickTarget(in, model);
    const std::uint8_t pick = in.Byte();
    const char* path = pick == 254 ? nullptr : kNames[pick % kNameCount];
    const LONG status = RegDeleteKeyA(target.real, path);

    // As in the extended create, a null path is reported before a bad handle.
    LONG expected = path == nullptr ? ERROR_INVALID_PARAMETER : HandleStatus(target);
    const std::optional<std::vector<std::string>> names = Split(path);
    if (expected == ERROR_SUCCESS && !names)
        expected = ERROR_BAD_PATHNAME;
    int key = -1;
    // The empty path finds the handle's own key, so a key can be deleted through a handle that
    // stays open on it.
    if (expected == ERROR_SUCCESS)
        expected = ModelOpen(model, target.key, *names, key);
    // A root or a key that still has subkeys is refused. Values do not stand in the way; they go
    // with the key.
    if (expected == ERROR_SUCCESS &&
        (model.keys[key].parent < 0 || !model.keys[key].subkeys.empty()))
        expected = ERROR_ACCESS_DENIED;
    Check(status == expected, "RegDeleteKeyA: status differs from the model");
    if (status != ERROR_SUCCESS)
        return;
    ModelKey& gone = model.keys[key];
    gone.alive = false;
    gone.values.clear();
    // Freeing the name lets a later create make a key with a new number, while handles on the old
    // one go on seeing a deleted key.
    model.keys[gone.parent].subkeys.erase(Folded(gone.name));
}

void FlushKey(Input& in, Model& model)
{
    const Target target = PickTarget(in, model);
    LONG expected = HandleStatus(target);
    if (expected == ERROR_SUCCESS && !model.keys[target.key].alive)
        expected = ERROR_KEY_DELETED;
    Check(RegFlushKey(target.real) == expected, "RegFlushKey: status differs from the model");
}

void CloseKey(Input& in, Model& model)
{
    const Target target = PickTarget(in, model);
    const LONG status = RegCloseKey(target.real);
    // A handle whose key was deleted still closes with success, since its key number stays.
    // Closing a root succeeds as well but changes nothing, so it can be repeated.
    const bool known = IsRoot(target.real) || (target.handle >= 0 && target.key >= 0);
    Check(status == (known ? ERROR_SUCCESS : ERROR_INVALID_HANDLE),
          "RegCloseKey: status differs from the model");
    if (known && target.handle >= 0)
        model.handles[target.handle].open = false;
}

// The key's path from its root, and the root's number.
std::string PathOf(const Model& model, int key, int& root)
{
    std::string path;
    while (model.keys[key].parent >= 0)
    {
        // Built from the end: for a key Setup below Pelto the path is first "Setup", then
        // "Pelto\Setup". The root's own name is left out, as in the store file's paths.
        path = model.keys[key].name + (path.empty() ? "" : "\\" + path);
        key = model.keys[key].parent;
    }
    root = key;
    return path;
}

std::string Column(sqlite3_stmt* statement, int column)
{
    // SQLite gives a null pointer for an empty blob, which std::string must not be built from. The
    // length is taken from SQLite, so zero bytes within the data are kept.
    const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return std::string(bytes != nullptr ? bytes : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The target's own connection to a store file: it reads every key and value back, checks that
// nothing of the registry's holds the store, and empties it for the next input.
class StoreChecker
{
public:
    explicit StoreChecker(const std::string& file)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error and not quietly made anew.
        Check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK,
              "the store file cannot be opened");
        // Preparing needs the tables to exist, so the registry must have made its store before a
        // checker is constructed. The statements are kept for reuse from input to input.
        for (auto& [statement, sql] : {std::pair{&m_readBack, kReadBack},
                                       {&m_begin, "BEGIN IMMEDIATE"},
                                       {&m_emptyValues, "DELETE FROM registry_values"},
                                       {&m_emptyKeys, "DELETE FROM registry_keys"
                                                      " WHERE parent IS NOT NULL"},
                                       {&m_commit, "COMMIT"}})
            Check(sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement,
                                     nullptr) == SQLITE_OK,
                  "the store file cannot be read");
    }
    ~StoreChecker()
    {
        // The statements go first: sqlite3_close refuses a connection that still has some.
        for (sqlite3_stmt* statement : {m_readBack, m_begin, m_emptyValues, m_emptyKeys, m_commit})
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    StoreChecker(const StoreChecker&) = delete;
    StoreChecker& operator=(const StoreChecker&) = delete;

    // Copies the log into the file and empties it, which no read or write of another
    // connection may hold up: the registry must have ended every transaction by now.
    void CheckNothingHeld()
    {
        // This connection sets no busy timeout, so a lock still held makes the call fail at once
        // instead of waiting.
        Check(sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                        nullptr) == SQLITE_OK,
              "the registry holds the store past the input");
    }

    // Every key and value in the file, as "root|path" and "root|path|name|type|bytes" lines.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(m_readBack)) == SQLITE_ROW)
        {
            // Root ids 1 and 2 become the model's 0 and 1.
            std::string line = std::to_string(sqlite3_column_int64(m_readBack, 0) - 1) + "|" +
                               Column(m_readBack, 1);
            // The name is null only for a key without values, which gives "0|a|". A value with the
            // empty name has an empty blob here, not null, and gives "0|a||" followed by its type
            // and bytes.
            if (sqlite3_column_type(m_readBack, 2) != SQLITE_NULL)
                line += "|" + Column(m_readBack, 2) + "|" +
                        std::to_string(sqlite3_column_int64(m_readBack, 3)) + "|" +
                        Column(m_readBack, 4);
            else
                line += "|";
            lines.push_back(line);
        }
        sqlite3_reset(m_readBack);
        Check(result == SQLITE_DONE, "the store file cannot be read to its end");
        // The query promises no order, and the model lists by key number, so both sides are sorted
        // before they are compared.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Leaves the two roots only, as a new store holds them.
    void Empty()
    {
        // One transaction, so the registry's connection sees the store either full or emptied. The
        // values go before the keys they name as their parent.
        for (sqlite3_stmt* statement : {m_begin, m_emptyValues, m_emptyKeys, m_commit})
        {
            Check(sqlite3_step(statement) == SQLITE_DONE, "the store cannot be emptied");
            sqlite3_reset(statement);
        }
    }

private:
    // Walks down from the rows without a parent, carrying the root's id and the path. The CASE
    // keeps a backslash from leading the path below a root. The casts to BLOB hand names over as
    // raw bytes, and the LEFT JOIN keeps keys that have no values.
    static constexpr const char* kReadBack = R"sql(
        WITH RECURSIVE paths (id, root, path) AS (
            SELECT id, id, '' FROM registry_keys WHERE parent IS NULL
            UNION ALL
            SELECT k.id, p.root, CASE p.path WHEN '' THEN k.name ELSE p.path || '\' || k.name END
            FROM registry_keys k JOIN paths p ON k.parent = p.id)
        SELECT p.root, CAST(p.path AS BLOB), CAST(v.name AS BLOB), v.type, v.data
        FROM paths p LEFT JOIN registry_values v ON v.parent = p.id)sql";

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_readBack = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_emptyValues = nullptr;
    sqlite3_stmt* m_emptyKeys = nullptr;
    sqlite3_stmt* m_commit = nullptr;
};

std::vector<std::string> ModelLines(const Model& model)
{
    std::vector<std::string> lines;
    for (std::size_t key = 0; key < model.keys.size(); ++key)
    {
        // Dead entries are skipped. The parents of a live key are alive too, because a key with
        // subkeys cannot be deleted, so PathOf passes through live keys only.
        if (!model.keys[key].alive)
            continue;
        int root = 0;
        const std::string head = PathOf(model, int(key), root);
        const std::string prefix = std::to_string(root) + "|" + head;
        if (model.keys[key].values.empty())
            lines.push_back(prefix + "|");
        // Must build lines exactly as StoreChecker::Lines does: a value "Key" of type 1 with the
        // bytes "ab" in Pelto below the current user is "1|Pelto|Key|1|ab".
        for (const auto& [folded, value] : model.keys[key].values)
            lines.push_back(prefix + "|" + value.name + "|" + std::to_string(value.type) + "|" +
                            std::string(value.data.begin(), value.data.end()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The build must define the macro as a number for both targets, 0 for the shared store.
constexpr bool kFreshStorePerInput = FRESH_STORE_PER_INPUT != 0;

// Makes the store in `folder` the one the calls use; returns its file.
std::string UseStoreIn(const fixtures::ScratchFolder& folder)
{
    setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    return (folder.Path() / "pelto" / "registry.db").string();
}

// The one store of the process, made by the registry before the first input and removed at
// exit. It stays the registry's store from input to input: no key is ever left open, and the
// folder does not change.
class SharedStore
{
public:
    // Made runs before the StoreChecker constructor, so the file and its tables are there when the
    // checker opens it.
    SharedStore() : m_checker(Made(UseStoreIn(m_folder))) {}
    SharedStore(const SharedStore&) = delete;
    SharedStore& operator=(const SharedStore&) = delete;

    StoreChecker& Checker() { return m_checker; }

private:
    static std::string Made(std::string file)
    {
        // A null path gives the root itself back, so no handle needs closing and the count of open
        // keys stays zero.
        HKEY root = nullptr;
        Check(RegCreateKeyA(HKEY_CURRENT_USER, nullptr, &root) == ERROR_SUCCESS,
              "the registry cannot make its store");
        return file;
    }

    // Declared before the checker, so that it is made first and removed last, after the checker
    // has closed its connection.
    const fixtures::ScratchFolder m_folder{"pelto-registry-fuzz"};
    StoreChecker m_checker;
};

// The input's calls, checked against the model one by one; then every session is ended and
// every handle closed.
void RunCalls(const std::uint8_t* data, std::size_t size, Model& model)
{
    Input in(data, size);
    // Sessions begun and not yet ended. It never falls below zero, because an end is only called
    // while one is open.
    int sessions = 0;
    while (in.More())
    {
        switch (in.Byte() % 12)
        {
            case 0:
                OpenKey(in, model);
                break;
            case 1:
                CreateKey(in, model, false);
                break;
            case 2:
                CreateKey(in, model, true);
                break;
            case 3:
            case 4:
                SetValue(in, model);
                break;
            case 5:
            case 6:
                QueryValue(in, model);
                break;
            case 7:
                DeleteValue(in, model);
                break;
            case 8:
                DeleteKey(in, model);
                break;
            case 9:
                FlushKey(in, model);
                break;
            case 10:
                CloseKey(in, model);
                break;
            default:
                // Sessions change what the calls see of another process only.
                if (in.Byte() % 2 == 0 || sessions == 0)
                {
                    RegBeginSession();
                    ++sessions;
                }
                else
                {
                    RegEndSession();
                    --sessions;
                }
                break;
        }
    }
    // Must come before the store file is read: an open session could still hold the store.
    for (; sessions > 0; --sessions)
        RegEndSession();
    // The open flags are left as they are, since only the model's keys are used after this.
    for (ModelHandle& handle : model.handles)
        if (handle.open)
            Check(RegCloseKey(handle.real) == ERROR_SUCCESS, "RegCloseKey: an open handle failed");
    // Also finds a handle that a call opened but did not report, for instance one left over from a
    // failed call.
    Check(RegCountOpenKeys() == 0, "a handle is still open");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    Model model;
    if constexpr (kFreshStorePerInput)
    {
        // Outlives the checker in the inner block, whose connection is closed before the folder is
        // removed.
        const fixtures::ScratchFolder folder("pelto-registry-fuzz");
        const std::string file = UseStoreIn(folder);
        RunCalls(data, size, model);
        // No call that reached the store: none was made.
        std::vector<std::string> stored{"0||", "1||"};
        if (std::filesystem::exists(file))
        {
            StoreChecker checker(file);
            checker.CheckNothingHeld();
            stored = checker.Lines();
        }
        Check(stored == ModelLines(model), "the store file differs from the model");
    }
    else
    {
        // Made on the first input and kept until the process exits.
        static SharedStore store;
        RunCalls(data, size, model);
        store.Checker().CheckNothingHeld();
        Check(store.Checker().Lines() == ModelLines(model),
              "the store file differs from the model");
        // Comes after the comparison, and is needed because the next input starts with a new Model
        // that holds the two roots only.
        store.Checker().Empty();
    }
    return 0;
}
