// Registry, files and kernel objects, sound, the notification area, popup
// menus, message boxes, the shell, system libraries and the string calls.
#include "sim_internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simi {

void resetSystem()
{
}

void closeAllKernel()
{
    for (KernelObject &k : g->kernel)
        if (k.open && k.fd >= 0)
            close(k.fd);
}

// ---- registry ----------------------------------------------------------------------

static bool knownRoot(HKEY root)
{
    return root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT;
}

static std::string keyPath(HKEY root, const char *subKey)
{
    std::string path = hex((uintptr_t)root);
    std::string part;
    std::string s = subKey != nullptr ? lower(subKey) : std::string();
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '\\') {
            if (!part.empty())
                path += "\\" + part;
            part.clear();
        } else {
            part += s[i];
        }
    }
    return path;
}

static RegKey &createKey(const std::string &path)
{
    for (size_t i = path.find('\\'); i != std::string::npos; i = path.find('\\', i + 1))
        g->registry[path.substr(0, i)];
    return g->registry[path];
}

static RegKey *findKey(const std::string &path)
{
    auto it = g->registry.find(path);
    return it == g->registry.end() ? nullptr : &it->second;
}

// ---- files ---------------------------------------------------------------------------

static std::string nativePath(const char *name)
{
    std::string s = name != nullptr ? name : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Windows names are case-insensitive: the last component is looked up so.
static bool resolvePath(const char *name, std::string &out, struct stat &st)
{
    out = nativePath(name);
    if (out.empty())
        return false;
    if (stat(out.c_str(), &st) == 0)
        return true;
    size_t slash = out.rfind('/');
    std::string dir = slash == std::string::npos ? "." : out.substr(0, slash);
    std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    DIR *d = opendir(dir.empty() ? "/" : dir.c_str());
    if (d == nullptr)
        return false;
    bool found = false;
    while (dirent *e = readdir(d)) {
        if (lower(e->d_name) == lower(base)) {
            out = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) + e->d_name;
            found = stat(out.c_str(), &st) == 0;
            break;
        }
    }
    closedir(d);
    return found;
}

static DWORD attributesOf(const struct stat &st)
{
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

static HANDLE addKernel(const KernelObject &k)
{
    g->kernel.push_back(k);
    return makeHandle(K_KERNEL, g->kernel.size() - 1);
}

static KernelObject *kernelOf(HANDLE h)
{
    long i = handleIndex(h, K_KERNEL, g->kernel.size());
    if (i < 0 || !g->kernel[(size_t)i].open)
        return nullptr;
    return &g->kernel[(size_t)i];
}

// ---- sound -----------------------------------------------------------------------------

static HMODULE shell32()
{
    return (HMODULE)makeHandle(K_MODULE, 0);
}

static HMODULE kernel32()
{
    return (HMODULE)makeHandle(K_MODULE, 1);
}

static HMODULE winmm()
{
    return (HMODULE)makeHandle(K_MODULE, 2);
}

static HMODULE user32()
{
    return (HMODULE)makeHandle(K_MODULE, 3);
}

static BOOL WINAPI fakeChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action,
                                                   void *info)
{
    api("ChangeWindowMessageFilterEx");
    if (win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (info != nullptr)
        fault("ChangeWindowMessageFilterEx with a CHANGEFILTERSTRUCT is not modelled");
    if (action == 1)  // MSGFLT_ALLOW
        g->allowedForWindow.insert({hwnd, message});
    else if (action == 2 || action == 0)  // MSGFLT_DISALLOW, MSGFLT_RESET
        g->allowedForWindow.erase({hwnd, message});
    else {
        setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

static BOOL WINAPI fakeChangeWindowMessageFilter(UINT message, DWORD flag)
{
    api("ChangeWindowMessageFilter");
    if (flag == 1)  // MSGFLT_ADD
        g->allowedForProcess.insert(message);
    else if (flag == 2)  // MSGFLT_REMOVE
        g->allowedForProcess.erase(message);
    else {
        setError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

static const char SYSTEM_FOLDER[] = "C:\\Windows\\system32";

static BOOL WINAPI fakeSetDefaultDllDirectories(DWORD flags)
{
    api("SetDefaultDllDirectories");
    if (failing("SetDefaultDllDirectories"))
        return FALSE;
    g->defaultDllDirectories = flags;
    return TRUE;
}

static BOOL WINAPI fakeSetDllDirectoryA(LPCSTR path)
{
    api("SetDllDirectoryA");
    if (failing("SetDllDirectoryA"))
        return FALSE;
    if (path == nullptr)
        g->dllDirectory.reset();
    else
        g->dllDirectory = path;
    return TRUE;
}

static HRESULT CALLBACK fakeDllGetVersion(DLLVERSIONINFO *info)
{
    ++g->dllGetVersionCalls;
    if (g->libraryRefs == 0)
        fault("DllGetVersion called after the shell library was freed");
    if (info == nullptr)
        return E_POINTER;
    if (info->cbSize != sizeof(DLLVERSIONINFO) && info->cbSize != 32)
        return E_INVALIDARG;
    if (SUCCEEDED(g->shellResult)) {
        info->dwMajorVersion = g->shellMajor;
        info->dwMinorVersion = g->shellMinor;
        info->dwBuildNumber = 0;
        info->dwPlatformID = DLLVER_PLATFORM_NT;
        // The 32-byte form (DLLVERSIONINFO2) is filled to its end, as the
        // shell does: a 20-byte record that claims 32 is overrun.
        if (info->cbSize == 32) {
            BYTE *rest = reinterpret_cast<BYTE *>(info) + sizeof(DLLVERSIONINFO);
            DWORD flags = 0;
            uint64_t version = ((uint64_t)g->shellMajor << 48) | ((uint64_t)g->shellMinor << 32);
            memcpy(rest, &flags, sizeof flags);          // dwFlags at 20
            memcpy(rest + 4, &version, sizeof version);  // ullVersion at 24
        }
    }
    return g->shellResult;
}

// ---- registry ------------------------------------------------------------------------

// Names are compared without case. A value written again keeps its place
// among the key's values and the name it was created with.
static void storeValue(RegKey &key, const std::string &name, sim::RegValue value)
{
    std::string lowerName = lower(name);
    auto found = key.values.find(lowerName);
    if (found != key.values.end()) {
        found->second.second = std::move(value);
        return;
    }
    key.order.push_back(lowerName);
    key.values[lowerName] = {name, std::move(value)};
}

// ---- window messages by name ------------------------------------------------------------

static std::map<std::string, UINT> &registeredMessages()
{
    static std::map<std::string, UINT> names;  // outlives reset(), like the session's atoms
    return names;
}

static UINT registerMessage(const char *name)
{
    std::map<std::string, UINT> &names = registeredMessages();
    std::string key = lower(name);
    auto it = names.find(key);
    if (it != names.end())
        return it->second;
    uint32_t h = 2166136261u;
    for (char c : key)
        h = (h ^ (unsigned char)c) * 16777619u;
    UINT value = 0xC000 + h % 0x3F00;
    for (;;) {
        bool taken = false;
        for (const auto &n : names)
            taken = taken || n.second == value;
        if (!taken)
            break;
        value = value == 0xFFFF ? 0xC000 : value + 1;
    }
    names[key] = value;
    return value;
}

// ---- wsprintfA ------------------------------------------------------------------------

// The program formats unsigned numbers only ("%u"); anything else is a fault.
static std::string formatWindows(const char *fmt, va_list ap)
{
    std::string out;
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') {
            out += *p;
        } else if (p[1] == 'u') {
            out += std::to_string(va_arg(ap, unsigned int));
            ++p;
        } else {
            fault(std::string("wsprintfA format \"") + fmt + "\" is not modelled");
            return out;
        }
    }
    return out;
}

} // namespace simi

using namespace simi;

extern "C" {

// ---- registry -------------------------------------------------------------------------

DWORD WINAPI SHGetValueA(HKEY root, LPCSTR subKey, LPCSTR value, DWORD *type, void *data,
                           DWORD *dataSize)
{
    api("SHGetValueA");
    sim::RegGetRecord rec;
    rec.key = subKey != nullptr ? subKey : "";
    rec.name = value != nullptr ? value : "";
    rec.typeAsked = type != nullptr;
    rec.bufferSize = dataSize != nullptr ? *dataSize : 0;
    DWORD result = ERROR_SUCCESS;
    RegKey *key = knownRoot(root) ? findKey(keyPath(root, subKey)) : nullptr;
    const sim::RegValue *stored = nullptr;
    if (key != nullptr) {
        auto found = key->values.find(lower(rec.name));
        if (found != key->values.end())
            stored = &found->second.second;
    }
    if (shouldFail("SHGetValueA", rec.name)) {
        result = ERROR_ACCESS_DENIED;
    } else if (!knownRoot(root)) {
        result = ERROR_INVALID_HANDLE;
    } else if (stored == nullptr) {
        result = ERROR_FILE_NOT_FOUND;
    } else if (data != nullptr && dataSize == nullptr) {
        result = ERROR_INVALID_PARAMETER;
    } else {
        const sim::RegValue &v = *stored;
        DWORD size = (DWORD)v.data.size();
        if (data != nullptr && size > *dataSize) {
            // Windows leaves the buffer undefined here (Wine leaves it as it
            // was): it gets the data's first bytes, so that a caller that
            // trusts it shows.
            memcpy(data, v.data.data(), *dataSize);
            *dataSize = size;
            result = ERROR_MORE_DATA;
        } else {
            if (data != nullptr && size > 0)
                memcpy(data, v.data.data(), size);
            if (dataSize != nullptr)
                *dataSize = size;
            if (type != nullptr)
                *type = v.type;
        }
    }
    rec.result = result;
    g->regGets.push_back(rec);
    return result;
}

DWORD WINAPI SHSetValueA(HKEY root, LPCSTR subKey, LPCSTR value, DWORD type, LPCVOID data,
                           DWORD dataSize)
{
    api("SHSetValueA");
    sim::RegSetRecord rec;
    rec.key = subKey != nullptr ? subKey : "";
    rec.name = value != nullptr ? value : "";
    rec.type = type;
    if (data != nullptr)
        rec.data.assign((const BYTE *)data, (const BYTE *)data + dataSize);
    DWORD result = ERROR_SUCCESS;
    if (shouldFail("SHSetValueA", rec.name))
        result = ERROR_ACCESS_DENIED;
    else if (!knownRoot(root))
        result = ERROR_INVALID_HANDLE;
    else if (data == nullptr && dataSize > 0)
        result = ERROR_INVALID_PARAMETER;
    else
        storeValue(createKey(keyPath(root, subKey)), rec.name, {type, rec.data});
    rec.result = result;
    g->regSets.push_back(rec);
    return result;
}

// ---- files and kernel objects ------------------------------------------------------------

HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    api("FindFirstFileA");
    if (shouldFail("FindFirstFileA") || pattern == nullptr || data == nullptr) {
        setError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = nativePath(pattern);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string pat = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *d = opendir(dir.empty() ? "/" : dir.c_str());
    if (d == nullptr) {
        setError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (fnmatch(pat.c_str(), e->d_name, FNM_CASEFOLD) == 0)
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    KernelObject k;
    k.type = KO_FIND;
    for (const std::string &name : names) {
        struct stat st;
        std::string full = (slash == std::string::npos ? std::string() : dir + "/") + name;
        if (stat(full.c_str(), &st) != 0)
            continue;
        WIN32_FIND_DATAA f = WIN32_FIND_DATAA();
        f.dwFileAttributes = attributesOf(st);
        f.nFileSizeLow = (DWORD)((uint64_t)st.st_size & 0xFFFFFFFF);
        f.nFileSizeHigh = (DWORD)((uint64_t)st.st_size >> 32);
        strncpy(f.cFileName, name.c_str(), MAX_PATH - 1);
        k.found.push_back(f);
    }
    if (k.found.empty()) {
        setError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = k.found[0];
    k.next = 1;
    return addKernel(k);
}

BOOL WINAPI FindClose(HANDLE search)
{
    api("FindClose");
    if (failing("FindClose"))
        return FALSE;
    KernelObject *k = kernelOf(search);
    if (k == nullptr)
        fault("FindClose of a handle that was never opened (a failed search's, say)");
    if (k == nullptr || k->type != KO_FIND) {
        setError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    k->open = false;
    return TRUE;
}

// An access the other handle does not share, or one it has that the new
// share mode leaves out.
static bool sharingConflicts(const KernelObject &open, DWORD access, DWORD share)
{
    const DWORD kinds[][2] = {{GENERIC_READ, FILE_SHARE_READ},
                              {GENERIC_WRITE, FILE_SHARE_WRITE},
                              {DELETE, FILE_SHARE_DELETE}};
    for (const auto &k : kinds)
        if (((access & k[0]) && !(open.share & k[1])) || ((open.access & k[0]) && !(share & k[1])))
            return true;
    return false;
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD, HANDLE)
{
    api("CreateFileA");
    if (shouldFail("CreateFileA")) {
        setError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition != OPEN_EXISTING || (access & GENERIC_WRITE)) {
        fault("CreateFileA: only opening an existing file for reading is modelled");
        setError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    struct stat st;
    if (!resolvePath(name, path, st)) {
        setError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode)) {
        setError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    for (const std::vector<KernelObject> *list : {&g->heldFiles, &g->kernel})
        for (const KernelObject &other : *list)
            if (other.open && other.type == KO_FILE && other.device == st.st_dev &&
                other.inode == st.st_ino && sharingConflicts(other, access, share)) {
                setError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        setError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    KernelObject k;
    k.type = KO_FILE;
    k.fd = fd;
    k.readable = (access & GENERIC_READ) != 0;
    k.access = access;
    k.share = share;
    k.device = st.st_dev;
    k.inode = st.st_ino;
    k.name = path;
    return addKernel(k);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED)
{
    api("ReadFile");
    if (read != nullptr)
        *read = 0;
    KernelObject *k = kernelOf(file);
    if (k == nullptr || k->type != KO_FILE || (buffer == nullptr && toRead > 0)) {
        setError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!k->readable || shouldFail("ReadFile")) {
        if (buffer != nullptr)
            memset(buffer, 0, toRead);
        setError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD got = 0;
    while (got < toRead) {
        ssize_t n = ::read(k->fd, (BYTE *)buffer + got, toRead - got);
        if (n <= 0)
            break;
        got += (DWORD)n;
    }
    if (read != nullptr)
        *read = got;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method)
{
    api("SetFilePointer");
    KernelObject *k = kernelOf(file);
    if (k == nullptr || k->type != KO_FILE || method > FILE_END) {
        setError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (shouldFail("SetFilePointer")) {
        setError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    int64_t offset = distance;
    if (distanceHigh != nullptr)
        offset = (int64_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance);
    static const int whence[] = { SEEK_SET, SEEK_CUR, SEEK_END };
    off_t at = lseek(k->fd, (off_t)offset, whence[method]);
    // Without a high part only positions below 4 GB can be reported.
    if (at < 0 || (distanceHigh == nullptr && (uint64_t)at >= 0xFFFFFFFFull)) {
        setError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr)
        *distanceHigh = (LONG)((uint64_t)at >> 32);
    setError(ERROR_SUCCESS);
    return (DWORD)((uint64_t)at & 0xFFFFFFFF);
}

BOOL WINAPI CloseHandle(HANDLE object)
{
    api("CloseHandle");
    if (failing("CloseHandle"))
        return FALSE;
    KernelObject *k = kernelOf(object);
    // Windows raises an exception for it under a debugger.
    if (k == nullptr)
        fault("CloseHandle of a handle that was never opened (a failed open's, say)");
    if (k == nullptr) {
        setError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (k->type == KO_FIND) {
        fault("CloseHandle on a search handle (FindClose closes those)");
        setError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (k->fd >= 0)
        close(k->fd);
    k->fd = -1;
    k->open = false;
    g->closedHandles.push_back(object);
    return TRUE;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    api("CreateMutexA");
    sim::MutexRecord rec;
    rec.name = name != nullptr ? name : "";
    rec.initialOwner = initialOwner;
    rec.handle = nullptr;
    if (shouldFail("CreateMutexA")) {
        rec.lastError = ERROR_ACCESS_DENIED;
    } else {
        bool exists = false;
        if (name != nullptr) {
            exists = g->foreignMutexes.count(name) > 0;
            for (const KernelObject &k : g->kernel)
                exists = exists || (k.open && k.type == KO_MUTEX && k.name == name);
        }
        KernelObject k;
        k.type = KO_MUTEX;
        k.name = rec.name;
        rec.handle = addKernel(k);
        rec.lastError = exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    }
    setError(rec.lastError);
    g->mutexes.push_back(rec);
    return rec.handle;
}

// ---- sound ---------------------------------------------------------------------------------

BOOL WINAPI PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags)
{
    api("PlaySoundA");
    sim::SoundRecord rec;
    rec.pointer = sound;
    rec.module = module;
    rec.flags = flags;
    rec.moduleData = sound != nullptr && sim::soundPointerIsModuleData(sound);
    if (sound == nullptr) {
        rec.result = TRUE;
    } else if (flags & SND_MEMORY) {
        rec.result = g->soundMemoryResult;
        // Only module data can be looked at safely; it must be a wave file.
        if (rec.moduleData && memcmp(sound, "RIFF", 4) != 0)
            rec.result = FALSE;
    } else {
        rec.name = sound;
        rec.result = g->soundFileResult;
    }
    if (shouldFail("PlaySoundA"))
        rec.result = FALSE;
    // A new sound, or a stop, ends the one playing; a failed one leaves silence.
    if (sound != nullptr && rec.result)
        g->currentSound = rec;
    else
        g->currentSound.reset();
    g->sounds.push_back(rec);
    return rec.result;
}

static bool tagPlayable(WORD tag)
{
    return std::find(g->playableTags.begin(), g->playableTags.end(), tag) != g->playableTags.end();
}

MMRESULT WINAPI waveOutOpen(LPHWAVEOUT out, UINT device, LPCWAVEFORMATEX format,
                            DWORD_PTR callback, DWORD_PTR, DWORD flags)
{
    api("waveOutOpen");
    sim::FormatQuery rec;
    rec.handleGiven = out != nullptr;
    rec.device = device;
    rec.callback = callback;
    rec.flags = flags;
    if (!(flags & WAVE_FORMAT_QUERY))
        fault("waveOutOpen without WAVE_FORMAT_QUERY opens an output device");
    // Undocumented; Wine answers MMSYSERR_NOERROR.
    if (format == nullptr)
        fault("waveOutOpen without a format");
    if (format != nullptr) {
        const BYTE *bytes = reinterpret_cast<const BYTE *>(format);
        size_t size = sizeof(WAVEFORMATEX);
        if (format->wFormatTag != WAVE_FORMAT_PCM)
            size += format->cbSize;
        rec.format.assign(bytes, bytes + size);
    }
    if (format == nullptr || (out == nullptr && !(flags & WAVE_FORMAT_QUERY))) {
        rec.result = MMSYSERR_INVALPARAM;
    } else if (device != WAVE_MAPPER && device != 0) {
        rec.result = MMSYSERR_BADDEVICEID;
    } else if (format->wFormatTag == 0xFFFE) {
        // The subformat GUID of a tag: the tag, then 0000-0010-8000-00aa00389b71.
        static const BYTE base[12] = {0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        const BYTE *sub = rec.format.data() + 24;
        bool ok = format->cbSize >= 22 && memcmp(sub + 4, base, sizeof base) == 0 &&
                  sub[2] == 0 && sub[3] == 0 && tagPlayable((WORD)(sub[0] | (sub[1] << 8)));
        rec.result = ok ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    } else {
        rec.result = tagPlayable(format->wFormatTag) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
    }
    if (g->formatQueryResult && format != nullptr)
        rec.result = *g->formatQueryResult;
    if (out != nullptr)
        *out = nullptr;
    g->formatQueries.push_back(rec);
    return rec.result;
}

// ---- notification area -------------------------------------------------------------------

BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data)
{
    api("Shell_NotifyIconA");
    sim::TrayRecord rec;
    memset(&rec.data, 0, sizeof rec.data);
    if (data != nullptr)
        rec.data = *data;
    rec.message = message;
    rec.result = FALSE;
    if (data != nullptr && !shouldFail("Shell_NotifyIconA", std::to_string(message))) {
        DWORD size = data->cbSize;
        if (size != 88 && size != 488 && size != 504 && size != 508 && size != sizeof(NOTIFYICONDATAA))
            fault("Shell_NotifyIconA with cbSize " + std::to_string(size) +
                  ", not a size of the record");
        auto icon = std::find_if(g->trayIcons.begin(), g->trayIcons.end(), [&](const sim::TrayIcon &t) {
            return t.hwnd == data->hWnd && t.id == data->uID;
        });
        bool exists = icon != g->trayIcons.end();
        auto apply = [&](sim::TrayIcon &t) {
            if (data->uFlags & NIF_MESSAGE)
                t.callbackMessage = data->uCallbackMessage;
            if (data->uFlags & NIF_ICON)
                t.icon = data->hIcon;
            if (data->uFlags & NIF_TIP)
                t.tip.assign(data->szTip, strnlen(data->szTip, sizeof data->szTip));
        };
        switch (message) {
        case NIM_ADD:
            if (!exists) {
                sim::TrayIcon t = {data->hWnd, data->uID, 0, nullptr, std::string()};
                apply(t);
                g->trayIcons.push_back(t);
                rec.result = TRUE;
            }
            break;
        case NIM_MODIFY:
            if (exists) {
                apply(*icon);
                rec.result = TRUE;
            }
            break;
        case NIM_DELETE:
            if (exists) {
                g->trayIcons.erase(icon);
                rec.result = TRUE;
            }
            break;
        default:
            fault("Shell_NotifyIconA message " + std::to_string(message) + " is not modelled");
            break;
        }
    }
    g->trayCalls.push_back(rec);
    for (size_t i = 0; i < g->duringTray.size(); ++i)
        if (g->duringTray[i].first == message) {
            std::function<void()> what = std::move(g->duringTray[i].second);
            g->duringTray.erase(g->duringTray.begin() + (long)i);
            what();
            break;
        }
    return rec.result;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name)
{
    api("RegisterWindowMessageA");
    if (shouldFail("RegisterWindowMessageA") || name == nullptr || *name == 0) {
        setError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerMessage(name);
}

// ---- menus ------------------------------------------------------------------------------

HMENU WINAPI CreatePopupMenu(void)
{
    api("CreatePopupMenu");
    if (shouldFail("CreatePopupMenu"))
        return nullptr;
    g->menus.push_back(Menu());
    return (HMENU)makeHandle(K_MENU, g->menus.size() - 1);
}

static Menu *menuOf(HMENU menu)
{
    long i = handleIndex(menu, K_MENU, g->menus.size());
    if (i < 0 || !g->menus[(size_t)i].alive)
        return nullptr;
    return &g->menus[(size_t)i];
}

static sim::MenuItem makeItem(UINT flags, UINT_PTR id, LPCSTR text)
{
    sim::MenuItem item;
    item.flags = flags;
    item.id = id;
    if (!(flags & MF_SEPARATOR) && text != nullptr && !IS_INTRESOURCE(text))
        item.text = text;
    return item;
}

BOOL WINAPI InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCSTR text)
{
    api("InsertMenuA");
    if (failing("InsertMenuA"))
        return FALSE;
    Menu *m = menuOf(menu);
    if (m == nullptr) {
        setError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Position -1 by position appends; the program inserts nowhere else.
    if (position != (UINT)-1 || !(flags & MF_BYPOSITION))
        fault("InsertMenuA other than at the end by position is not modelled");
    m->items.push_back(makeItem(flags, idNewItem, text));
    return TRUE;
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR text)
{
    api("AppendMenuA");
    if (failing("AppendMenuA"))
        return FALSE;
    Menu *m = menuOf(menu);
    if (m == nullptr) {
        setError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    m->items.push_back(makeItem(flags, idNewItem, text));
    return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT *)
{
    api("TrackPopupMenu");
    Menu *m = menuOf(menu);
    if (m == nullptr) {
        setError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (win(owner) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (shouldFail("TrackPopupMenu") || m->items.empty())
        return FALSE;
    sim::MenuRecord rec;
    rec.menu = menu;
    rec.items = m->items;
    rec.flags = flags;
    rec.x = x;
    rec.y = y;
    rec.owner = owner;
    rec.ownerInFront = g->active != nullptr && g->active == rootOf(owner);
    rec.chosen = 0;
    // Windows documents that a menu shown again from the foreground window
    // appears and at once disappears unless the program posted a message
    // after the previous one.
    rec.closedAtOnce = rec.ownerInFront && g->menuPostOwed;
    size_t index = g->menuRecords.size();
    g->menuRecords.push_back(rec);
    std::function<UINT(const sim::MenuRecord &)> handler = g->menuHandler;
    UINT chosen = handler && !rec.closedAtOnce ? handler(rec) : 0;
    if (rec.ownerInFront)
        g->menuPostOwed = true;
    if (chosen != 0) {
        bool offered = false;
        for (const sim::MenuItem &item : rec.items)
            offered = offered || (!(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) &&
                                  item.id == chosen);
        if (!offered) {
            fault("the menu handler chose id " + std::to_string(chosen) + ", which the menu does not offer");
            chosen = 0;
        }
    }
    if (index < g->menuRecords.size())
        g->menuRecords[index].chosen = chosen;
    if (flags & TPM_RETURNCMD)
        return (BOOL)chosen;
    if (chosen != 0)
        postMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU menu)
{
    api("DestroyMenu");
    if (failing("DestroyMenu"))
        return FALSE;
    Menu *m = menuOf(menu);
    if (m == nullptr) {
        setError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    m->alive = false;
    return TRUE;
}

// ---- message boxes and the shell -------------------------------------------------------------

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    api("MessageBoxA");
    sim::MessageBoxRecord rec;
    rec.owner = owner;
    rec.text = text != nullptr ? text : "";
    rec.caption = caption != nullptr ? caption : "Error";
    rec.type = type;
    rec.result = 0;
    if (shouldFail("MessageBoxA")) {
        g->messageBoxes.push_back(rec);
        return 0;
    }
    HWND before = g->active;
    HWND top = owner != nullptr ? rootOf(owner) : nullptr;
    if (top != nullptr && win(top) == nullptr)
        top = nullptr;
    // The box is a window of its own: the owner is disabled and the program's
    // windows lose the activation until it closes.
    if (top != nullptr)
        setEnabled(top, false);
    activate(nullptr, WA_INACTIVE, false);
    size_t index = g->messageBoxes.size();
    g->messageBoxes.push_back(rec);
    std::function<int(const sim::MessageBoxRecord &)> handler = g->messageBoxHandler;
    int result = handler ? handler(rec) : IDOK;
    if (index < g->messageBoxes.size())
        g->messageBoxes[index].result = result;
    if (top != nullptr && win(top)) {
        setEnabled(top, true);
        if (isVisible(top))
            activate(top, WA_ACTIVE, true);
    } else if (before != nullptr && win(before) && isVisible(before)) {
        activate(before, WA_ACTIVE, true);
    }
    return result;
}

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                               LPCSTR directory, INT showCommand)
{
    api("ShellExecuteA");
    auto copy = [](LPCSTR s) { return s != nullptr ? std::optional<std::string>(s) : std::nullopt; };
    g->shellExecutes.push_back({hwnd, copy(operation), copy(file), copy(parameters), copy(directory),
                                showCommand});
    if (shouldFail("ShellExecuteA"))
        return (HINSTANCE)(INT_PTR)2;  // SE_ERR_FNF
    return (HINSTANCE)g->shellExecuteResult;
}

// ---- libraries ----------------------------------------------------------------------------

HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    api("LoadLibraryA");
    std::string n = lower(nativePath(name));
    size_t slash = n.rfind('/');
    if (slash != std::string::npos)
        n = n.substr(slash + 1);
    if (n.find('.') == std::string::npos)
        n += ".dll";
    if (n != "shell32.dll" || !g->shellLoads || shouldFail("LoadLibraryA")) {
        setError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++g->libraryRefs;
    return shell32();
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    api("GetModuleHandleA");
    if (failing("GetModuleHandleA"))
        return nullptr;
    if (name != nullptr && lower(name) == "kernel32.dll")
        return kernel32();
    if (name != nullptr && lower(name) == "user32.dll")
        return user32();
    setError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Only the system folder is searched: the search flags, the default
// directories, or a full system path whose own imports are searched there.
static bool systemOnly(const std::string &name, DWORD flags)
{
    const DWORD searchFlags = 0x0000FF00;
    if (flags & LOAD_LIBRARY_SEARCH_SYSTEM32)
        return (flags & searchFlags) == LOAD_LIBRARY_SEARCH_SYSTEM32;
    std::string folder = lower(SYSTEM_FOLDER) + "\\";
    if (name.compare(0, folder.size(), folder) == 0)
        return (flags & LOAD_WITH_ALTERED_SEARCH_PATH) != 0 ||
               g->defaultDllDirectories == (DWORD)LOAD_LIBRARY_SEARCH_SYSTEM32;
    return name.find('\\') == std::string::npos && flags == 0 &&
           g->defaultDllDirectories == (DWORD)LOAD_LIBRARY_SEARCH_SYSTEM32;
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags)
{
    api("LoadLibraryExA");
    if (failing("LoadLibraryExA"))
        return nullptr;
    std::string n = name != nullptr ? lower(name) : std::string();
    g->libraryLoads.push_back({name != nullptr ? name : "", flags, false, ""});
    if (file != nullptr || n.empty()) {
        setError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (flags & 0x0000FF00) {
        if (g->dllSearch == sim::DllSearch::RejectsFlags) {
            setError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (g->dllSearch == sim::DllSearch::IgnoresFlags)
            flags &= ~(DWORD)0x0000FF00;
    }
    bool systemFolder = systemOnly(n, flags);
    if (!systemFolder)
        fault("LoadLibraryExA(\"" + std::string(name) + "\", " + hex(flags) +
              ") searches the program's folder or the current one");
    std::string base = n.substr(n.rfind('\\') + 1);
    if (base != "winmm.dll" || !g->playerLoads) {
        setError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    g->libraryLoads.back().loaded = true;
    g->libraryLoads.back().folder = systemFolder ? SYSTEM_FOLDER : "program folder";
    return winmm();
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    api("GetSystemDirectoryA");
    if (failing("GetSystemDirectoryA"))
        return 0;
    UINT length = (UINT)strlen(SYSTEM_FOLDER);
    if (buffer == nullptr || size <= length)
        return length + 1;
    memcpy(buffer, SYSTEM_FOLDER, length + 1);
    return length;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name)
{
    api("GetProcAddress");
    bool named = name != nullptr && !IS_INTRESOURCE(name);
    if (module == kernel32()) {
        if (named && g->dllSearch == sim::DllSearch::Update &&
            strcmp(name, "SetDefaultDllDirectories") == 0)
            return reinterpret_cast<FARPROC>(
                reinterpret_cast<void (*)(void)>(&fakeSetDefaultDllDirectories));
        if (named && g->setDllDirectoryExport && strcmp(name, "SetDllDirectoryA") == 0)
            return reinterpret_cast<FARPROC>(
                reinterpret_cast<void (*)(void)>(&fakeSetDllDirectoryA));
        setError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == user32()) {
        if (named && g->messageFilter == sim::MessageFilter::PerWindow &&
            strcmp(name, "ChangeWindowMessageFilterEx") == 0)
            return reinterpret_cast<FARPROC>(
                reinterpret_cast<void (*)(void)>(&fakeChangeWindowMessageFilterEx));
        if (named && g->messageFilter != sim::MessageFilter::None &&
            strcmp(name, "ChangeWindowMessageFilter") == 0)
            return reinterpret_cast<FARPROC>(
                reinterpret_cast<void (*)(void)>(&fakeChangeWindowMessageFilter));
        setError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module == winmm()) {
        if (named && strcmp(name, "PlaySoundA") == 0)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&PlaySoundA));
        if (named && g->waveOutExport && strcmp(name, "waveOutOpen") == 0)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&waveOutOpen));
        setError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module != shell32() || g->libraryRefs == 0) {
        setError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (name == nullptr || IS_INTRESOURCE(name) || shouldFail("GetProcAddress") ||
        strcmp(name, "DllGetVersion") != 0 || !g->shellExports) {
        setError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)(void)>(&fakeDllGetVersion));
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    api("FreeLibrary");
    if (failing("FreeLibrary"))
        return FALSE;
    if (module != shell32() || g->libraryRefs == 0) {
        setError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    --g->libraryRefs;
    return TRUE;
}

// ---- strings ---------------------------------------------------------------------------------

LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int maxLength)
{
    api("lstrcpynA");
    if (failing("lstrcpynA")) {
        // Windows: the destination may then be left unterminated.
        if (destination != nullptr && source != nullptr)
            for (int n = 0; n < maxLength && source[n] != 0; ++n)
                destination[n] = source[n];
        return nullptr;
    }
    if (destination == nullptr || source == nullptr)
        return nullptr;
    if (maxLength <= 0)
        return destination;
    int n = 0;
    while (n < maxLength - 1 && source[n] != 0) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
    return destination;
}

int WINAPI lstrlenA(LPCSTR text)
{
    api("lstrlenA");
    return text != nullptr ? (int)strlen(text) : 0;
}

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    api("wsprintfA");
    if (buffer == nullptr || format == nullptr)
        return 0;
    va_list ap;
    va_start(ap, format);
    std::string out = formatWindows(format, ap);
    va_end(ap);
    if (out.size() > 1023) {
        fault("wsprintfA output is longer than its 1024-character limit");
        out.resize(1023);
    }
    // A failure is documented only as a result shorter than the output
    // expected; here the buffer holds the first half of it.
    if (shouldFail("wsprintfA"))
        out.resize(out.size() / 2);
    memcpy(buffer, out.c_str(), out.size() + 1);
    return (int)out.size();
}

} // extern "C"

// ---- the test side ------------------------------------------------------------------------

namespace sim {

void setRegValue(const char *key, const char *name, DWORD type, std::vector<BYTE> data)
{
    std::string n = name != nullptr ? name : "";
    storeValue(createKey(keyPath(HKEY_CURRENT_USER, key)), n, {type, std::move(data)});
}

void setRegLong(const char *key, const char *name, LONG value, DWORD type)
{
    DWORD v = (DWORD)value;
    setRegValue(key, name, type, {(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), (BYTE)(v >> 24)});
}

std::optional<RegValue> regValue(const char *key, const char *name)
{
    RegKey *k = findKey(keyPath(HKEY_CURRENT_USER, key));
    if (k == nullptr)
        return std::nullopt;
    auto it = k->values.find(lower(name != nullptr ? name : ""));
    if (it == k->values.end())
        return std::nullopt;
    return it->second.second;
}

std::vector<std::string> regValueNames(const char *key)
{
    std::vector<std::string> names;
    if (RegKey *k = findKey(keyPath(HKEY_CURRENT_USER, key)))
        for (const std::string &lowerName : k->order)
            names.push_back(k->values[lowerName].first);
    return names;
}

std::optional<LONG> regLong(const char *key, const char *name)
{
    std::optional<RegValue> v = regValue(key, name);
    if (!v || v->data.size() != 4)
        return std::nullopt;
    const std::vector<BYTE> &d = v->data;
    return (LONG)((DWORD)d[0] | ((DWORD)d[1] << 8) | ((DWORD)d[2] << 16) | ((DWORD)d[3] << 24));
}

bool regKeyExists(const char *key)
{
    return findKey(keyPath(HKEY_CURRENT_USER, key)) != nullptr;
}

const std::vector<RegGetRecord> &regGetLog()
{
    return g->regGets;
}

const std::vector<RegSetRecord> &regSetLog()
{
    return g->regSets;
}

const std::vector<SoundRecord> &soundLog()
{
    return g->sounds;
}

void setSoundResult(SoundKind kind, BOOL result)
{
    (kind == SoundKind::File ? g->soundFileResult : g->soundMemoryResult) = result;
}

std::optional<SoundRecord> currentSound()
{
    return g->currentSound;
}

void setPlayableTags(std::vector<WORD> tags)
{
    g->playableTags = std::move(tags);
}

void setFormatQueryResult(std::optional<MMRESULT> result)
{
    g->formatQueryResult = result;
}

void setWaveOutExport(bool present)
{
    g->waveOutExport = present;
}

const std::vector<FormatQuery> &formatQueryLog()
{
    return g->formatQueries;
}

void holdFile(const char *name, DWORD access, DWORD share)
{
    std::string path;
    struct stat st;
    if (!resolvePath(name, path, st)) {
        fault(std::string("holdFile: no file ") + name);
        return;
    }
    KernelObject k;
    k.type = KO_FILE;
    k.access = access;
    k.share = share;
    k.device = st.st_dev;
    k.inode = st.st_ino;
    k.name = path;
    g->heldFiles.push_back(k);
}

const std::vector<TrayRecord> &trayLog()
{
    return g->trayCalls;
}

std::vector<TrayIcon> trayIcons()
{
    return g->trayIcons;
}

std::optional<TrayIcon> trayIcon()
{
    if (g->trayIcons.empty())
        return std::nullopt;
    return g->trayIcons.front();
}

UINT taskbarCreatedMessage()
{
    return registerMessage("TaskbarCreated");
}

void duringTrayCall(DWORD message, std::function<void()> what)
{
    g->duringTray.emplace_back(message, std::move(what));
}

void restartTaskbar()
{
    g->trayIcons.clear();
    UINT message = taskbarCreatedMessage();
    // From the shell's lower integrity level to an elevated program, the
    // message passes only where the program let it through.
    bool filtered = g->elevated && g->messageFilter != MessageFilter::None;
    for (HWND top : std::vector<HWND>(g->zorder))
        if (!filtered || g->allowedForProcess.count(message) ||
            g->allowedForWindow.count({top, message}))
            callProc(top, message, 0, 0, Via::Sent);
}

void setMessageFilter(MessageFilter system)
{
    g->messageFilter = system;
}

void setElevated(bool elevated)
{
    g->elevated = elevated;
}

bool trayEvent(UINT event)
{
    if (g->trayIcons.empty() || g->trayIcons.front().callbackMessage == 0)
        return false;
    const TrayIcon &icon = g->trayIcons.front();
    g->cursor = g->trayPoint;
    return postMessage(icon.hwnd, icon.callbackMessage, icon.id, (LPARAM)event) != FALSE;
}

static bool trayClicks(std::initializer_list<UINT> events)
{
    if (g->trayIcons.empty())
        return false;
    simi::activate(nullptr, WA_INACTIVE, false);  // the shell takes the activation
    bool ok = true;
    for (UINT e : events)
        ok = trayEvent(e) && ok;
    return ok;
}

bool trayDoubleClick()
{
    return trayClicks({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP});
}

bool trayRightClick()
{
    return trayClicks({WM_RBUTTONDOWN, WM_RBUTTONUP});
}

void setTrayIconPosition(int x, int y)
{
    g->trayPoint = {x, y};
}

void setMenuHandler(std::function<UINT(const MenuRecord &)> handler)
{
    g->menuHandler = std::move(handler);
}

std::function<UINT(const MenuRecord &)> chooseText(const char *text)
{
    std::string wanted = text;
    return [wanted](const MenuRecord &menu) {
        for (const MenuItem &item : menu.items)
            if (item.text == wanted)
                return (UINT)item.id;
        fault("no menu item reads \"" + wanted + "\"");
        return 0u;
    };
}

const std::vector<MenuRecord> &menuLog()
{
    return g->menuRecords;
}

int liveMenus()
{
    int n = 0;
    for (const Menu &m : g->menus)
        n += m.alive ? 1 : 0;
    return n;
}

void setMessageBoxHandler(std::function<int(const MessageBoxRecord &)> handler)
{
    g->messageBoxHandler = std::move(handler);
}

const std::vector<MessageBoxRecord> &messageBoxLog()
{
    return g->messageBoxes;
}

const std::vector<ShellExecuteRecord> &shellExecuteLog()
{
    return g->shellExecutes;
}

void setShellExecuteResult(INT_PTR result)
{
    g->shellExecuteResult = result;
}

void setShellLibrary(bool loads, bool exportsDllGetVersion)
{
    g->shellLoads = loads;
    g->shellExports = exportsDllGetVersion;
}

void setShellVersion(DWORD major, DWORD minor, HRESULT result)
{
    g->shellMajor = major;
    g->shellMinor = minor;
    g->shellResult = result;
}

int libraryReferences()
{
    return g->libraryRefs;
}

int dllGetVersionCalls()
{
    return g->dllGetVersionCalls;
}

void setDllSearch(DllSearch system)
{
    g->dllSearch = system;
}

void setDllDirectoryExport(bool present)
{
    g->setDllDirectoryExport = present;
}

std::optional<std::string> dllDirectory()
{
    return g->dllDirectory;
}

void setPlayerLoads(bool loads)
{
    g->playerLoads = loads;
}

std::optional<DWORD> defaultDllDirectories()
{
    return g->defaultDllDirectories;
}

const std::vector<LibraryLoad> &libraryLoadLog()
{
    return g->libraryLoads;
}

void mutexExists(const char *name)
{
    g->foreignMutexes.insert(name);
}

const std::vector<MutexRecord> &mutexLog()
{
    return g->mutexes;
}

const std::vector<HANDLE> &closedHandles()
{
    return g->closedHandles;
}

static int countOpen(KernelType type)
{
    int n = 0;
    for (const KernelObject &k : g->kernel)
        n += k.open && k.type == type ? 1 : 0;
    return n;
}

int openFileHandles()
{
    return countOpen(KO_FILE);
}

int openFindHandles()
{
    return countOpen(KO_FIND);
}

} // namespace sim
