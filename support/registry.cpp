#include "support/registry.h"

#include <cctype>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <unordered_map>

#include "platform/win32_error.h"
#include "support/number_parse.h"

namespace reg = tessaro::platform;

namespace {

// Buffer sizes the registry calls are made with.
constexpr std::size_t kNameBufferSize = 4096;
constexpr std::size_t kValueBufferSize = 4096;
constexpr std::size_t kEnumBufferSize = 1024;

}  // namespace

// --- CRegistryException ---------------------------------------------------

CRegistryException::CRegistryException(long errorCode) : m_errorCode(errorCode) {
    if (errorCode == reg::ERROR_ACCESS_DENIED) {
        m_detail = "Access denied to registry key ";
        m_detail += "(probably due to security constraints).";
    }
}

std::string CRegistryException::GetErrorMessage() const {
    std::string text = "A problem was encountered trying to access the system registry. ";
    text += tessaro::platform::ErrorNumberText(m_errorCode, "Error number ");
    text += " occurred";
    text += m_detail.empty() ? std::string(".") : " - " + m_detail;
    return text;
}

void ThrowIfRegistryError(long code) {
    if (code != reg::ERROR_SUCCESS) throw new CRegistryException(code);
}

// --- CRegistryKey ----------------------------------------------------------

CRegistryKey::CRegistryKey(HKEY root, bool owns) {
    Init();
    m_hKey = root;
    m_bOwns = owns;
}

CRegistryKey::CRegistryKey(HKEY parent, const std::string& subkey, REGSAM access) {
    Init();
    HKEY key = nullptr;
    ThrowIfRegistryError(reg::RegOpenKey(parent, subkey, access, &key));
    m_hKey = key;
}

CRegistryKey::CRegistryKey(const CRegistryKey& parent, const std::string& subkey, REGSAM access)
    : CRegistryKey(parent.m_hKey, subkey, access) {}

CRegistryKey::CRegistryKey(const std::string& machine, HKEY hkey) {
    Init();
    // The machine name is kept to the 4096 characters of the original buffer.
    std::string name = machine.substr(0, 4095);
    HKEY key = nullptr;
    ThrowIfRegistryError(reg::RegConnectRegistry(name, hkey, &key));
    m_hKey = key;
}

std::unique_ptr<CRegistryKey> CRegistryKey::ConnectRemote(const std::string& machinePath, HKEY hkey) {
    return std::make_unique<CRegistryKey>(machinePath, hkey);
}

CRegistryKey::~CRegistryKey() {
    Close();
}

CRegistryKey::CRegistryKey(CRegistryKey&& other) noexcept : m_hKey(other.m_hKey), m_bOwns(other.m_bOwns) {
    other.m_hKey = nullptr;
}

CRegistryKey& CRegistryKey::operator=(CRegistryKey&& other) noexcept {
    if (this != &other) {
        Close();
        m_hKey = other.m_hKey;
        m_bOwns = other.m_bOwns;
        other.m_hKey = nullptr;
    }
    return *this;
}

void CRegistryKey::Close() {
    if (m_bOwns && m_hKey) reg::RegCloseKey(m_hKey);
    m_hKey = nullptr;
}

CRegistryKey* CRegistryKey::CreateSubKey(const std::string& name) const {
    HKEY key = nullptr;
    ThrowIfRegistryError(reg::RegCreateKey(m_hKey, name, &key));
    return new CRegistryKey(key, true);
}

void CRegistryKey::EnumSubKeys(std::vector<std::string>& names) const {
    names.clear();
    std::string name;
    for (std::uint32_t i = 0;; ++i) {
        long err = reg::RegEnumKey(m_hKey, i, &name, kNameBufferSize);
        if (err == reg::ERROR_NO_MORE_ITEMS) return;
        ThrowIfRegistryError(err);
        names.push_back(name);
    }
}

void CRegistryKey::EnumValueNames(std::vector<std::string>& names) const {
    names.clear();
    std::string name;
    std::uint32_t type = 0;
    for (std::uint32_t i = 0;; ++i) {
        // Only names and types are needed; a long value must not end the walk.
        long err = reg::RegEnumValue(m_hKey, i, &name, &type, nullptr, kEnumBufferSize, 0);
        if (err == reg::ERROR_NO_MORE_ITEMS) return;
        ThrowIfRegistryError(err);
        if (type == reg::REG_SZ) names.push_back(name);
    }
}

void CRegistryKey::GetValues(std::map<std::string, std::string>& values) const {
    std::string name, data;
    std::uint32_t type = 0;
    for (std::uint32_t i = 0;; ++i) {
        long err = reg::RegEnumValue(m_hKey, i, &name, &type, &data, kNameBufferSize, kValueBufferSize);
        if (err == reg::ERROR_NO_MORE_ITEMS) return;
        ThrowIfRegistryError(err);
        if (type == reg::REG_SZ) values[name] = data;
    }
}

void CRegistryKey::SetString(const std::string& name, const std::string& text) const {
    ThrowIfRegistryError(reg::RegSetString(m_hKey, name, text));
}

bool CRegistryKey::ValueExists(const std::string& name) const {
    std::size_t needed = 0;
    long err = reg::RegQueryValue(m_hKey, name, nullptr, nullptr, 0, &needed);
    if (err == reg::ERROR_SUCCESS || err == reg::ERROR_MORE_DATA) return true;
    if (err == reg::ERROR_FILE_NOT_FOUND) return false;
    throw new CRegistryException(err);
}

std::string CRegistryKey::GetString(const std::string& name) const {
    std::string data;
    std::uint32_t type = 0;
    ThrowIfRegistryError(reg::RegQueryValue(m_hKey, name, &type, &data, kValueBufferSize));
    // A text is read up to its first NUL, as from a C buffer.
    std::size_t nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    return data;
}

long CRegistryKey::GetNumber(const std::string& name) const {
    return AsciiToLong(GetString(name));
}

void CRegistryKey::DeleteValue(const std::string& name) const {
    ThrowIfRegistryError(reg::RegDeleteValue(m_hKey, name));
}

void CRegistryKey::DeleteSubKey(const std::string& name) const {
    ThrowIfRegistryError(reg::RegDeleteKey(m_hKey, name));
}

bool CRegistryKey::OpenReadOnly(HKEY parent, const std::string& name) {
    try {
        CRegistryKey key(parent, name, KEY_READ);
        return true;
    } catch (CRegistryException* e) {
        if (e->GetErrorCode() != reg::ERROR_FILE_NOT_FOUND) throw;
        e->Delete();
        return false;
    }
}

bool CRegistryKey::OpenReadOnly(const CRegistryKey& parent, const std::string& name) {
    return OpenReadOnly(parent.m_hKey, name);
}

void CRegistryKey::EnsureSubKey(HKEY root, const std::string& name) {
    if (!OpenReadOnly(root, name)) {
        HKEY key = nullptr;
        ThrowIfRegistryError(reg::RegCreateKey(root, name, &key));
        reg::RegCloseKey(key);
    }
}

void CRegistryKey::EnsureSubKey(const CRegistryKey& root, const std::string& name) {
    EnsureSubKey(root.m_hKey, name);
}

void CRegistryKey::DeleteKeyTree(HKEY root, const std::string& path) {
    ThrowIfRegistryError(reg::RegDeleteTree(root, path));
}

void CRegistryKey::DeleteKeyTree(const CRegistryKey& root, const std::string& path) {
    DeleteKeyTree(root.m_hKey, path);
}

void CRegistryKey::RunInTransaction(const std::function<void()>& body) const {
    ThrowIfRegistryError(reg::RegRunTransaction(m_hKey, [&]() -> long {
        body();
        return reg::ERROR_SUCCESS;
    }));
}

// --- CRegistrySettings -----------------------------------------------------

namespace {

// A value's place: its section and name, kept as one text "section\0name" and looked up as
// the two names the caller passed, without joining them.
struct SettingName {
    std::string_view section;
    std::string_view name;
};

struct SettingNameHash {
    using is_transparent = void;
    static std::size_t Of(std::string_view section, std::string_view name) {
        const std::hash<std::string_view> hash;
        return hash(section) * 31 + hash(name);
    }
    std::size_t operator()(std::string_view joined) const {
        const std::size_t nul = joined.find('\0');
        return Of(joined.substr(0, nul), joined.substr(nul + 1));
    }
    std::size_t operator()(const SettingName& place) const { return Of(place.section, place.name); }
};

struct SettingNameEqual {
    using is_transparent = void;
    static bool Same(std::string_view joined, const SettingName& place) {
        return joined.size() == place.section.size() + 1 + place.name.size() &&
               joined.substr(0, place.section.size()) == place.section && joined[place.section.size()] == '\0' &&
               joined.substr(place.section.size() + 1) == place.name;
    }
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const SettingName& place, std::string_view joined) const { return Same(joined, place); }
    bool operator()(std::string_view joined, const SettingName& place) const { return Same(joined, place); }
};

// What a read found: the text and the number it reads as, or nothing when reading it
// raised a registry error.
struct KeptValue {
    std::optional<std::string> text;
    long number = 0;
};

}  // namespace

namespace {

// What a cache holds is told apart by its generation, drawn for every cache from one count:
// a thread's front (below) never takes another cache's entry, nor one from before a drop.
std::atomic<std::uint64_t> g_readCacheGenerations{0};

}  // namespace

struct CRegistrySettings::ReadCache {
    using Values = std::unordered_map<std::string, KeptValue, SettingNameHash, SettingNameEqual>;
    // Sections named by data sources and the like are open-ended: past this the cache starts afresh.
    static constexpr std::size_t kMaxValues = 4096;
    // Shared by the reads that find what they ask kept (every request's dozens of settings,
    // from all request threads at once); whole while the cache is changed.
    std::shared_mutex lock;
    std::string storePath;
    std::uint64_t stamp = 0;
    // Moves on whenever values are dropped (their entries with them); changed under the lock.
    std::uint64_t generation = ++g_readCacheGenerations;
    // section '\0' name -> what the read found.
    Values values;
    // section -> its value names (a section that is missing has none).
    std::unordered_map<std::string, std::vector<std::string>> sections;

    void DropValues() {
        values.clear();
        generation = ++g_readCacheGenerations;
    }
    void Clear() {
        std::lock_guard hold(lock);
        DropValues();
        sections.clear();
        stamp = 0;
    }
    // True when what is kept was read under this stamp of this store; else it is dropped and
    // the cache starts afresh under them. Called with the lock held.
    bool Holds(std::uint64_t now, const std::string& path) {
        if (Still(now, path)) return true;
        DropValues();
        sections.clear();
        stamp = now;
        storePath = path;
        return false;
    }
    bool Still(std::uint64_t now, const std::string& path) const { return stamp == now && storePath == path; }
};

namespace {

// A request thread asks for the same few settings on every request: the entries it found
// last are kept per thread, in slots chosen by a hash of the names' sizes and ends that costs
// nothing to make, and are taken after their names compare equal. An entry stays while its
// cache's generation does (nothing was dropped, so the entry is still there) and is read under
// the cache's shared lock like any other.
struct FrontSlot {
    std::uint64_t generation = 0;
    const CRegistrySettings::ReadCache* cache = nullptr;
    const CRegistrySettings::ReadCache::Values::value_type* entry = nullptr;
};
constexpr unsigned kFrontSlotBits = 6;
thread_local FrontSlot t_front[std::size_t{1} << kFrontSlotBits];

std::size_t FrontSlotOf(const SettingName& place) {
    auto end = [](std::string_view text, std::size_t from) -> std::uint64_t {
        return text.size() > from ? static_cast<unsigned char>(text[text.size() - 1 - from]) : 0;
    };
    const std::uint64_t key = (std::uint64_t{place.section.size()} << 48) ^ (std::uint64_t{place.name.size()} << 40) ^
                              (end(place.section, 0) << 32) ^ (end(place.name, 2) << 24) ^ (end(place.name, 1) << 16) ^
                              (end(place.name, 0) << 8) ^ (place.name.empty() ? 0 : place.name.front());
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - kFrontSlotBits));
}

}  // namespace

CRegistrySettings::CRegistrySettings(CRegistryKey* root) : m_pRoot(root), m_cache(std::make_unique<ReadCache>()) {}

CRegistrySettings::~CRegistrySettings() = default;

namespace {

bool Answer(const KeptValue& kept, std::string* text, long* number) {
    if (!kept.text) return false;
    if (text != nullptr) *text = *kept.text;
    if (number != nullptr) *number = kept.number;
    return true;
}

}  // namespace

bool CRegistrySettings::ReadValue(std::string_view section, std::string_view name, std::string* text, long* number) {
    const SettingName place{section, name};
    if (m_pRoot != nullptr) {
        // The usual read: the store is the one kept, unchanged, and the value is kept.
        std::shared_lock hold(m_cache->lock);
        std::uint64_t now = 0;
        if (!m_cache->storePath.empty() && reg::RegStoreStampAt(m_pRoot->GetHandle(), m_cache->storePath, &now) &&
            now == m_cache->stamp) {
            FrontSlot& slot = t_front[FrontSlotOf(place)];
            if (slot.cache == m_cache.get() && slot.generation == m_cache->generation &&
                SettingNameEqual::Same(slot.entry->first, place))
                return Answer(slot.entry->second, text, number);
            const auto found = m_cache->values.find(place);
            if (found != m_cache->values.end()) {
                slot = FrontSlot{m_cache->generation, m_cache.get(), &*found};
                return Answer(found->second, text, number);
            }
        }
    }
    std::string storePath;
    std::uint64_t stamp = 0;
    const bool keep = m_pRoot != nullptr && reg::RegStoreStamp(m_pRoot->GetHandle(), &storePath, &stamp);
    if (keep) {
        {
            std::shared_lock hold(m_cache->lock);
            if (m_cache->Still(stamp, storePath)) {
                const auto found = m_cache->values.find(place);
                if (found != m_cache->values.end()) return Answer(found->second, text, number);
            }
        }
        std::lock_guard hold(m_cache->lock);
        if (m_cache->Holds(stamp, storePath)) {
            const auto found = m_cache->values.find(place);
            if (found != m_cache->values.end()) return Answer(found->second, text, number);
        }
    }
    KeptValue value;
    try {
        CRegistryKey opened(*m_pRoot, std::string(section), KEY_READ);
        value.text = opened.GetString(std::string(name));
        value.number = AsciiToLong(*value.text);
    } catch (CRegistryException* e) {
        e->Delete();
    }
    const bool found = Answer(value, text, number);
    if (keep) {
        // Kept under the stamp taken before the read: a change meanwhile moves the stamp on.
        std::lock_guard hold(m_cache->lock);
        if (m_cache->Still(stamp, storePath)) {
            if (m_cache->values.size() >= ReadCache::kMaxValues) m_cache->DropValues();
            std::string joined;
            joined.reserve(section.size() + name.size() + 1);
            joined.append(section).push_back('\0');
            joined.append(name);
            m_cache->values.insert_or_assign(std::move(joined), std::move(value));
        }
    }
    return found;
}

std::string CRegistrySettings::GetString(std::string_view section, std::string_view name,
                                         std::string_view defaultValue) {
    std::string text;
    if (!ReadValue(section, name, &text, nullptr)) return std::string(defaultValue);
    return text;
}

long CRegistrySettings::GetNumber(std::string_view section, std::string_view name, long defaultValue) {
    long number = 0;
    return ReadValue(section, name, nullptr, &number) ? number : defaultValue;
}

void CRegistrySettings::Set(const std::string& section, const std::string& name, const std::string& text) {
    m_cache->Clear();
    CRegistryKey::EnsureSubKey(*m_pRoot, section);
    CRegistryKey key(*m_pRoot, section, KEY_ALL_ACCESS);
    key.SetString(name, text);
}

void CRegistrySettings::Enumerate(const std::string& section, std::vector<std::string>& names) {
    // A read: the section is opened, never created; a missing one has no values. The names
    // are kept as values are (a request asks for some lists each time).
    names.clear();
    std::string storePath;
    std::uint64_t stamp = 0;
    const bool keep = reg::RegStoreStamp(m_pRoot->GetHandle(), &storePath, &stamp);
    if (keep) {
        auto kept = [&] {
            auto found = m_cache->sections.find(section);
            if (found == m_cache->sections.end()) return false;
            names = found->second;
            return true;
        };
        {
            std::shared_lock hold(m_cache->lock);
            if (m_cache->Still(stamp, storePath) && kept()) return;
        }
        std::lock_guard hold(m_cache->lock);
        if (m_cache->Holds(stamp, storePath) && kept()) return;
    }
    HKEY handle = nullptr;
    long err = reg::RegOpenKey(m_pRoot->GetHandle(), section, KEY_READ, &handle);
    if (err != reg::ERROR_FILE_NOT_FOUND) {
        ThrowIfRegistryError(err);
        CRegistryKey key(handle, true);
        key.EnumValueNames(names);
    }
    if (keep) {
        std::lock_guard hold(m_cache->lock);
        if (m_cache->Still(stamp, storePath)) {
            if (m_cache->sections.size() >= ReadCache::kMaxValues) m_cache->sections.clear();
            m_cache->sections[section] = names;
        }
    }
}

void CRegistrySettings::DeleteSection(const std::string& section) {
    m_cache->Clear();
    try {
        CRegistryKey::DeleteKeyTree(*m_pRoot, section);
    } catch (CRegistryException* e) {
        e->Delete();
    }
}

// --- helpers ---------------------------------------------------------------

std::unique_ptr<CRegistryKey> OpenTessaroRootKey() {
    HKEY key = nullptr;
    long err = reg::RegCreateKey(HKEY_LOCAL_MACHINE, kTessaroRegistryRoot, &key);
    if (err == reg::ERROR_ACCESS_DENIED)
        err = reg::RegOpenKey(HKEY_LOCAL_MACHINE, kTessaroRegistryRoot, KEY_READ, &key);
    ThrowIfRegistryError(err);
    return std::make_unique<CRegistryKey>(key, true);
}

long ReadTessaroSettingChecked(const std::string& section, const std::string& name, std::string* value) {
    HKEY key = nullptr;
    std::string path = std::string(kTessaroRegistryRoot) + "\\" + section;
    long err = reg::RegOpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ, &key);
    if (err != reg::ERROR_SUCCESS) return err == reg::ERROR_KEY_DELETED ? reg::ERROR_FILE_NOT_FOUND : err;
    std::string data;
    std::uint32_t type = 0;
    err = reg::RegQueryValue(key, name, &type, &data, kValueBufferSize);
    reg::RegCloseKey(key);
    if (err != reg::ERROR_SUCCESS) return err;
    if (type != reg::REG_SZ) return reg::ERROR_FILE_NOT_FOUND;
    std::size_t nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    *value = data;
    return reg::ERROR_SUCCESS;
}

long ListTessaroSettingNamesChecked(const std::string& section, std::vector<std::string>* names) {
    names->clear();
    HKEY key = nullptr;
    long err = reg::RegOpenKey(HKEY_LOCAL_MACHINE, std::string(kTessaroRegistryRoot) + "\\" + section, KEY_READ, &key);
    if (err == reg::ERROR_FILE_NOT_FOUND || err == reg::ERROR_KEY_DELETED) return reg::ERROR_SUCCESS;
    if (err != reg::ERROR_SUCCESS) return err;
    try {
        CRegistryKey(key, true).EnumValueNames(*names);
    } catch (CRegistryException* e) {
        err = e->GetErrorCode();
        e->Delete();
        names->clear();
    }
    return err;
}

std::string ReadTessaroSetting(const std::string& section, const std::string& name, const std::string& defaultValue) {
    std::string value;
    return ReadTessaroSettingChecked(section, name, &value) == reg::ERROR_SUCCESS ? value : defaultValue;
}
