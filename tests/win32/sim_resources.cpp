// The program's compiled resources (a .res file standing for the mapped
// module), dialog templates, icons and cursors, accelerator tables and the
// resource lookup calls.
#include "sim_internal.h"

#include <cstdio>
#include <cstring>

#ifndef ORVANE_RES_PATH
#define ORVANE_RES_PATH ""
#endif

namespace simi {

static ResModule *current = nullptr;
static std::vector<ResModule *> everLoaded;  // kept for good: old pointers stay valid

static WORD rd16(const BYTE *p)
{
    return (WORD)(p[0] | (p[1] << 8));
}

static DWORD rd32(const BYTE *p)
{
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}

static std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return s;
}

// A 0xFFFF-ordinal or a terminated UTF-16 name at p; false when it overruns.
static bool readIdOrName(const BYTE *base, size_t end, size_t &pos, bool &isId, WORD &id,
                         std::string &name)
{
    if (pos + 2 > end)
        return false;
    if (rd16(base + pos) == 0xFFFF) {
        if (pos + 4 > end)
            return false;
        isId = true;
        id = rd16(base + pos + 2);
        pos += 4;
        return true;
    }
    isId = false;
    name.clear();
    for (;;) {
        if (pos + 2 > end)
            return false;
        WORD c = rd16(base + pos);
        pos += 2;
        if (c == 0)
            return true;
        name += c < 128 ? (char)c : '?';
    }
}

static ResModule *loadModule(const std::string &path)
{
    ResModule *m = new ResModule();
    m->path = path;
    m->bytes = new std::vector<BYTE>();
    everLoaded.push_back(m);
    FILE *f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
    if (f == nullptr)
        return m;
    BYTE buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        m->bytes->insert(m->bytes->end(), buf, buf + n);
    fclose(f);
    const BYTE *base = m->bytes->data();
    size_t total = m->bytes->size();
    size_t at = 0;
    while (at + 8 <= total) {
        DWORD dataSize = rd32(base + at), headerSize = rd32(base + at + 4);
        if (headerSize < 16 || at + headerSize + dataSize > total)
            return m;  // truncated: keep what was read, but not loaded
        ResEntry e;
        size_t pos = at + 8, headerEnd = at + headerSize;
        if (!readIdOrName(base, headerEnd, pos, e.typeIsId, e.typeId, e.typeName) ||
            !readIdOrName(base, headerEnd, pos, e.nameIsId, e.nameId, e.nameStr))
            return m;
        e.typeName = upper(e.typeName);
        e.nameStr = upper(e.nameStr);
        pos = at + ((pos - at + 3) & ~(size_t)3);
        if (pos + 16 <= headerEnd)
            e.language = rd16(base + pos + 6);
        e.data = base + at + headerSize;
        e.size = dataSize;
        // The file starts with an empty entry; it names no resource.
        if (!(e.typeIsId && e.typeId == 0 && dataSize == 0))
            m->entries.push_back(e);
        at = (at + headerSize + dataSize + 3) & ~(size_t)3;
    }
    m->loaded = true;
    return m;
}

const ResModule &module()
{
    if (current == nullptr) {
        current = loadModule(ORVANE_RES_PATH);
        if (!current->loaded)
            fprintf(stderr, "win32 stand-in: cannot read the resources from \"%s\"\n",
                    current->path.c_str());
    }
    return *current;
}

std::string resName(LPCSTR name)
{
    if (name == nullptr)
        return std::string();
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string((unsigned)(ULONG_PTR)name);
    return upper(name);
}

static bool nameMatches(bool isId, WORD id, const std::string &str, LPCSTR wanted)
{
    std::string w = resName(wanted);
    if (w.empty())
        return false;
    if (w[0] == '#') {
        if (!isId)
            return false;
        return std::to_string((unsigned)id) == w.substr(1);
    }
    return !isId && str == w;
}

const ResEntry *findRes(LPCSTR type, LPCSTR name)
{
    for (const ResEntry &e : module().entries)
        if (nameMatches(e.typeIsId, e.typeId, e.typeName, type) &&
            nameMatches(e.nameIsId, e.nameId, e.nameStr, name))
            return &e;
    return nullptr;
}

static const ResEntry *findIconImage(WORD id)
{
    for (const ResEntry &e : module().entries)
        if (e.typeIsId && e.typeId == 3 && e.nameIsId && e.nameId == id)
            return &e;
    return nullptr;
}

// ---- dialog templates -----------------------------------------------------------

struct Reader {
    const BYTE *base;
    size_t size;
    size_t pos = 0;
    bool ok = true;
    WORD w()
    {
        if (pos + 2 > size) {
            ok = false;
            return 0;
        }
        WORD v = rd16(base + pos);
        pos += 2;
        return v;
    }
    DWORD d()
    {
        if (pos + 4 > size) {
            ok = false;
            return 0;
        }
        DWORD v = rd32(base + pos);
        pos += 4;
        return v;
    }
    std::string str()
    {
        std::string s;
        for (WORD c = w(); ok && c != 0; c = w())
            s += c < 128 ? (char)c : '?';
        return s;
    }
    // A name or ordinal field: 0 none, 0xFFFF + ordinal ("#n"), or a string.
    std::string nameOrOrdinal()
    {
        if (pos + 2 > size) {
            ok = false;
            return std::string();
        }
        WORD first = rd16(base + pos);
        if (first == 0) {
            pos += 2;
            return std::string();
        }
        if (first == 0xFFFF) {
            pos += 2;
            return "#" + std::to_string(w());
        }
        return str();
    }
};

bool parseDialogTemplate(const BYTE *data, DWORD size, sim::DialogTemplate &out)
{
    Reader r{data, size};
    out = sim::DialogTemplate();
    WORD version = r.w(), signature = r.w();
    out.extended = version == 1 && signature == 0xFFFF;
    if (!out.extended)
        return false;
    out.helpId = r.d();
    out.exStyle = r.d();
    out.style = r.d();
    out.itemCount = r.w();
    out.x = (SHORT)r.w();
    out.y = (SHORT)r.w();
    out.cx = (SHORT)r.w();
    out.cy = (SHORT)r.w();
    out.menu = r.nameOrOrdinal();
    out.windowClass = r.nameOrOrdinal();
    out.title = r.str();
    out.hasFont = (out.style & DS_SETFONT) != 0;
    return r.ok && r.pos <= size;
}

// ---- icons ------------------------------------------------------------------------

static bool decodeIcon(const ResEntry &e, int wantW, int wantH, Image &out)
{
    const BYTE *p = e.data;
    if (e.size < 40 || memcmp(p, "\x89PNG", 4) == 0)
        return false;
    DWORD headerSize = rd32(p);
    int w = (int)rd32(p + 4), h2 = (int)rd32(p + 8);
    int bpp = rd16(p + 14);
    DWORD compression = rd32(p + 16), used = rd32(p + 32);
    if (headerSize < 40 || w <= 0 || h2 <= 0 || compression != 0)
        return false;
    int h = h2 / 2;
    size_t colors = bpp <= 8 ? (used ? used : (size_t)1 << bpp) : 0;
    size_t paletteAt = headerSize, xorAt = paletteAt + 4 * colors;
    size_t xorStride = (((size_t)w * (size_t)bpp + 31) / 32) * 4;
    size_t andAt = xorAt + xorStride * (size_t)h, andStride = (((size_t)w + 31) / 32) * 4;
    // The program's icons have palettes of 16 and 256 colours.
    bool knownDepth = bpp == 4 || bpp == 8;
    if (!knownDepth || andAt + andStride * (size_t)h > e.size)
        return false;
    std::vector<COLORREF> color((size_t)w * (size_t)h);
    std::vector<BYTE> mask((size_t)w * (size_t)h);
    for (int row = 0; row < h; ++row) {
        const BYTE *xr = p + xorAt + xorStride * (size_t)(h - 1 - row);
        const BYTE *ar = p + andAt + andStride * (size_t)(h - 1 - row);
        for (int x = 0; x < w; ++x) {
            BYTE b = 0, gr = 0, rd = 0;
            size_t index = bpp == 8 ? xr[x] : (xr[x / 2] >> ((x % 2) ? 0 : 4)) & 0x0F;
            if (index < colors) {
                const BYTE *q = p + paletteAt + 4 * index;
                b = q[0];
                gr = q[1];
                rd = q[2];
            }
            size_t i = (size_t)row * (size_t)w + (size_t)x;
            color[i] = RGB(rd, gr, b);
            mask[i] = (ar[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    // Nearest-neighbour scaling to the size asked for.
    out.info.width = wantW;
    out.info.height = wantH;
    out.info.bitCount = bpp;
    out.color.resize((size_t)wantW * (size_t)wantH);
    out.mask.resize((size_t)wantW * (size_t)wantH);
    for (int y = 0; y < wantH; ++y)
        for (int x = 0; x < wantW; ++x) {
            size_t from = (size_t)(y * h / wantH) * (size_t)w + (size_t)(x * w / wantW);
            out.color[(size_t)y * (size_t)wantW + (size_t)x] = color[from];
            out.mask[(size_t)y * (size_t)wantW + (size_t)x] = mask[from];
        }
    return true;
}

static HANDLE addImage(const Image &image)
{
    g->images.push_back(image);
    return makeHandle(K_IMAGE, g->images.size() - 1);
}

const Image *imageOf(HANDLE h)
{
    long i = handleIndex(h, K_IMAGE, g->images.size());
    return i < 0 ? nullptr : &g->images[(size_t)i];
}

static HANDLE systemImage(WORD id, bool cursor)
{
    std::string key = std::string(cursor ? "cursor|" : "sysicon|") + std::to_string(id);
    auto it = g->sharedImages.find(key);
    if (it != g->sharedImages.end())
        return it->second;
    Image image;
    image.info = sim::ImageInfo();
    image.info.cursor = cursor;
    image.info.system = true;
    image.info.resourceId = id;
    image.info.imageId = -1;
    image.info.width = image.info.height = 32;
    image.info.bitCount = 1;
    image.info.shared = true;
    image.color.assign(32 * 32, 0);
    image.mask.assign(32 * 32, 1);
    HANDLE h = addImage(image);
    g->sharedImages[key] = h;
    return h;
}

HCURSOR systemCursor(WORD id)
{
    return (HCURSOR)systemImage(id, true);
}

HANDLE loadIconImage(HINSTANCE instance, LPCSTR name, int cx, int cy, UINT flags)
{
    if (instance != sim::appInstance()) {
        setError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    std::string key = resName(name);
    if (shouldFail("LoadImageA", key.size() > 1 && key[0] == '#' ? key.substr(1) : key)) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // A shared image is found by its name whatever size is asked for, as
    // Windows documents for LR_SHARED.
    std::string cacheKey = "icon|" + key;
    if (flags & LR_SHARED) {
        auto it = g->sharedImages.find(cacheKey);
        if (it != g->sharedImages.end())
            return it->second;
    }
    const ResEntry *group = findRes(RT_GROUP_ICON, name);
    if (group == nullptr || group->size < 6) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const BYTE *p = group->data;
    int count = rd16(p + 4);
    if (group->size < 6u + 14u * (DWORD)count || count == 0) {
        fault("icon group " + key + " is malformed");
        return nullptr;
    }
    if ((flags & LR_DEFAULTSIZE) && cx == 0)
        cx = 32;
    if ((flags & LR_DEFAULTSIZE) && cy == 0)
        cy = 32;
    int best = -1, bestScore = 0, bestBits = 0;
    for (int i = 0; i < count; ++i) {
        const BYTE *e = p + 6 + 14 * i;
        int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bits = rd16(e + 6);
        if (cx == 0 && cy == 0) {
            best = 0;
            break;
        }
        int score = std::abs(w - (cx ? cx : w)) + std::abs(h - (cy ? cy : h));
        if (best < 0 || score < bestScore || (score == bestScore && bits > bestBits)) {
            best = i;
            bestScore = score;
            bestBits = bits;
        }
    }
    const BYTE *chosen = p + 6 + 14 * best;
    int ownW = chosen[0] ? chosen[0] : 256, ownH = chosen[1] ? chosen[1] : 256;
    WORD imageId = rd16(chosen + 12);
    const ResEntry *entry = findIconImage(imageId);
    Image image;
    image.info = sim::ImageInfo();
    if (entry == nullptr || !decodeIcon(*entry, cx ? cx : ownW, cy ? cy : ownH, image)) {
        fault("icon " + key + " cannot be decoded");
        setError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    image.info.cursor = false;
    image.info.system = false;
    image.info.resourceId = key[0] == '#' ? std::stoi(key.substr(1)) : -1;
    image.info.imageId = imageId;
    image.info.shared = (flags & LR_SHARED) != 0;
    HANDLE h = addImage(image);
    if (flags & LR_SHARED)
        g->sharedImages[cacheKey] = h;
    return h;
}

} // namespace simi

using namespace simi;

extern "C" {

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    api("LoadImageA");
    sim::LoadImageRecord rec;
    rec.instance = instance;
    rec.name = resName(name);
    rec.id = IS_INTRESOURCE(name) ? (int)(ULONG_PTR)name : -1;
    rec.type = type;
    rec.cx = cx;
    rec.cy = cy;
    rec.flags = flags;
    rec.result = nullptr;
    if (type == IMAGE_ICON && !(flags & LR_LOADFROMFILE)) {
        rec.result = instance == nullptr && IS_INTRESOURCE(name)
                         ? systemImage((WORD)(ULONG_PTR)name, false)
                         : loadIconImage(instance, name, cx, cy, flags);
    } else {
        fault("LoadImageA of type " + std::to_string(type) + " or from a file is not modelled");
    }
    g->loadImages.push_back(rec);
    return rec.result;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    api("LoadCursorA");
    if (failing("LoadCursorA"))
        return nullptr;
    if (instance != nullptr || !IS_INTRESOURCE(name)) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);  // the program carries no cursors
        return nullptr;
    }
    return systemCursor((WORD)(ULONG_PTR)name);
}

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    api("FindResourceA");
    std::string key = resName(name);
    if (shouldFail("FindResourceA", key.size() > 1 && key[0] == '#' ? key.substr(1) : key)) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (module != sim::appInstance() && module != nullptr) {
        setError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const ResEntry *e = findRes(type, name);
    if (e == nullptr) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    g->rsrcs.push_back(e);
    return (HRSRC)makeHandle(K_RSRC, g->rsrcs.size() - 1);
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource)
{
    api("LoadResource");
    long i = handleIndex(resource, K_RSRC, g->rsrcs.size());
    if (i < 0 || shouldFail("LoadResource")) {
        setError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    g->resData.push_back(g->rsrcs[(size_t)i]);
    return makeHandle(K_RESDATA, g->resData.size() - 1);
}

LPVOID WINAPI LockResource(HGLOBAL resourceData)
{
    api("LockResource");
    long i = handleIndex(resourceData, K_RESDATA, g->resData.size());
    if (i < 0 || shouldFail("LockResource"))
        return nullptr;
    return (LPVOID)g->resData[(size_t)i]->data;
}

BOOL WINAPI FreeResource(HGLOBAL)
{
    api("FreeResource");
    ++g->freeResourceCalls;
    // Obsolete on Win32: the data stay mapped, and a failure (non-zero) too.
    return shouldFail("FreeResource") ? TRUE : FALSE;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource)
{
    api("SizeofResource");
    if (failing("SizeofResource"))
        return 0;
    long i = handleIndex(resource, K_RSRC, g->rsrcs.size());
    return i < 0 ? 0 : g->rsrcs[(size_t)i]->size;
}

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR tableName)
{
    api("LoadAcceleratorsA");
    if (shouldFail("LoadAcceleratorsA") || (instance != sim::appInstance() && instance != nullptr)) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const ResEntry *e = findRes(RT_ACCELERATOR, tableName);
    if (e == nullptr) {
        setError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    AccelTable table;
    for (DWORD at = 0; at + 8 <= e->size; at += 8) {
        WORD flags = rd16(e->data + at);
        table.entries.push_back({flags, rd16(e->data + at + 2), rd16(e->data + at + 4)});
        if (flags & 0x80)
            break;
    }
    g->accels.push_back(table);
    return (HACCEL)makeHandle(K_ACCEL, g->accels.size() - 1);
}

} // extern "C"

namespace sim {

HINSTANCE appInstance()
{
    return (HINSTANCE)(uintptr_t)0x00400000;
}

std::optional<ResourceView> resource(LPCSTR type, LPCSTR name)
{
    const ResEntry *e = findRes(type, name);
    if (e == nullptr)
        return std::nullopt;
    return ResourceView{e->data, e->size, e->language};
}

bool soundPointerIsModuleData(const void *p)
{
    const BYTE *b = (const BYTE *)p;
    for (const ResModule *m : everLoaded) {
        const BYTE *start = m->bytes->data();
        if (!m->bytes->empty() && b >= start && b < start + m->bytes->size())
            return true;
    }
    return false;
}

std::optional<DialogTemplate> dialogTemplate(int id)
{
    const ResEntry *e = findRes(RT_DIALOG, MAKEINTRESOURCEA(id));
    DialogTemplate t;
    if (e == nullptr || !parseDialogTemplate(e->data, e->size, t))
        return std::nullopt;
    return t;
}

std::vector<Accelerator> acceleratorTable(int id)
{
    std::vector<Accelerator> out;
    const ResEntry *e = findRes(RT_ACCELERATOR, MAKEINTRESOURCEA(id));
    if (e == nullptr)
        return out;
    for (DWORD at = 0; at + 8 <= e->size; at += 8) {
        WORD flags = rd16(e->data + at);
        out.push_back({flags, rd16(e->data + at + 2), rd16(e->data + at + 4)});
        if (flags & 0x80)
            break;
    }
    return out;
}

std::optional<ImageInfo> imageInfo(HANDLE image)
{
    const Image *i = imageOf(image);
    if (i == nullptr)
        return std::nullopt;
    return i->info;
}

HCURSOR handCursor()
{
    return systemCursor(32649);
}

const std::vector<LoadImageRecord> &loadImageLog()
{
    return g->loadImages;
}

int freeResourceCalls()
{
    return g->freeResourceCalls;
}

} // namespace sim
