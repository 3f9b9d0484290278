// Device contexts, brushes, filling, icon drawing, painting and metrics.
#include "sim_internal.h"

#include <algorithm>

namespace simi {

// Emulates Win32 GDI in memory: DCs and brushes are entries in lists held by the shared state g,
// and painting writes COLORREF values into a window's own surface array. Handles encode a position
// in those lists, so a released entry is only marked dead and the positions of the others stay
// put. FillRect and DrawIconEx resolve the DC, log a draw record and touch pixels only when the
// target window is visible. The stock brushes must be set up here before GetStockObject is used.
// The sim functions at the end let tests read pixels, the draw log and the counts of live objects.
void resetGdi()
{
    static const COLORREF stockColors[5] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                            RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0)};
    for (int i = 0; i < 6; ++i) {
        Brush b;
        b.stock = true;
        b.null = i == NULL_BRUSH;
        // Index 5 is NULL_BRUSH, which has no entry in the five-colour table; its 0 is never
        // painted because brushColor rejects null brushes first.
        b.color = i < 5 ? stockColors[i] : 0;
        g->brushes.push_back(b);
        g->stockBrushes[i] = (HBRUSH)makeHandle(K_BRUSH, g->brushes.size() - 1);
    }
}

// Turns a handle into its DC, or nullptr when the handle is not a DC or was already released. This
// makes a second ReleaseDC fail instead of succeeding twice.
static DC *dcOf(HDC dc)
{
    long i = handleIndex(dc, K_DC, g->dcs.size());
    if (i < 0 || !g->dcs[(size_t)i].alive)
        return nullptr;
    return &g->dcs[(size_t)i];
}

// The colour a brush paints with, false for the null brush or a bad handle.
static bool brushColor(HBRUSH brush, COLORREF &color)
{
    uintptr_t v = (uintptr_t)brush;
    if (v >= 1 && v <= 31) {  // (HBRUSH)(COLOR_xxx + 1): a system colour
        // COLOR_WINDOW is 5, so handle value 6 paints white; other system colours come out as
        // light grey, for example COLOR_BTNFACE + 1 = 16.
        color = v - 1 == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(192, 192, 192);
        return true;
    }
    long i = handleIndex(brush, K_BRUSH, g->brushes.size());
    if (i < 0 || !g->brushes[(size_t)i].alive || g->brushes[(size_t)i].null)
        return false;
    color = g->brushes[(size_t)i].color;
    return true;
}

// Clips to the surface, with right and bottom exclusive as in Win32. On an 8 by 3 surface, {-5, 0,
// 10, 4} fills x 0 to 7 and y 0 to 2. An empty or inverted rectangle runs no loop pass.
static void fillSurfaceRect(Window &w, RECT r, COLORREF color)
{
    int left = std::max<int>(0, r.left), top = std::max<int>(0, r.top);
    int right = std::min<int>(w.surfaceW, r.right), bottom = std::min<int>(w.surfaceH, r.bottom);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            w.surface[(size_t)y * (size_t)w.surfaceW + (size_t)x] = color;
}

// Fills the fields shared by both draw calls. With a null DC the window and the two flags keep
// their zero values, so a call on a bad handle can still be logged.
static sim::DrawRecord newRecord(sim::DrawCall call, HDC dc, const DC *d)
{
    sim::DrawRecord r = sim::DrawRecord();
    r.call = call;
    r.dc = dc;
    if (d != nullptr) {
        r.hwnd = d->hwnd;
        r.onScreen = d->screen;
        // Callers write to the surface only when this is set, so drawing on a hidden window is
        // logged but leaves its pixels alone.
        r.shown = !d->screen && isVisible(d->hwnd);
    }
    return r;
}

// Creates a window DC without touching the GetDC counter, so painting does not upset a test that
// compares GetDC with ReleaseDC calls. It still counts in liveDCs until released.
HDC internalDC(HWND hwnd)
{
    DC d;
    d.hwnd = hwnd;
    g->dcs.push_back(d);
    return (HDC)makeHandle(K_DC, g->dcs.size() - 1);
}

void releaseInternalDC(HDC dc)
{
    if (DC *d = dcOf(dc))
        d->alive = false;
}

// Validates the whole window and, when its update region is marked for
// erasing, sends WM_ERASEBKGND first; fErase says whether that erase was
// left undone.
HDC beginPaint(HWND hwnd, PAINTSTRUCT *ps)
{
    Window *w = win(hwnd);
    if (w == nullptr || ps == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    *ps = PAINTSTRUCT();
    POINT size = clientSizeOf(hwnd);
    // rcPaint is the whole client area or empty, since invalidation is tracked per window and not
    // per rectangle.
    if (w->invalid)
        ps->rcPaint = {0, 0, size.x, size.y};
    ps->hdc = internalDC(hwnd);
    // Both flags are cleared before the window procedure runs, so an InvalidateRect made while
    // handling WM_ERASEBKGND survives and asks for another paint.
    w->invalid = false;
    if (w->erase) {
        w->erase = false;
        // A handler that returns 0 did not erase, so fErase becomes TRUE and the painting code
        // knows the background is still to be drawn.
        ps->fErase = callProc(hwnd, WM_ERASEBKGND, (WPARAM)ps->hdc, 0, sim::Via::Sent) == 0;
    }
    return ps->hdc;
}

void endPaint(const PAINTSTRUCT *ps)
{
    if (ps != nullptr)
        releaseInternalDC(ps->hdc);
}

// The default erase: the class brush (a dialog's: the button face colour)
// over the client area. A parent without WS_CLIPCHILDREN paints over its
// children's pixels too.
LRESULT defaultErase(HWND hwnd, bool dialog)
{
    Window *w = win(hwnd);
    COLORREF color = 0;
    // A dialog ignores its class brush. With no usable brush the result is 0, which beginPaint
    // reports through fErase.
    if (w == nullptr ||
        !brushColor(dialog ? (HBRUSH)(COLOR_BTNFACE + 1) : w->background, color))
        return 0;
    fillSurfaceRect(*w, {0, 0, w->surfaceW, w->surfaceH}, color);
    // Each child has its own surface, so painting over it means filling that surface as well. Only
    // direct, visible children are covered; grandchildren keep their pixels.
    if (!(w->style & WS_CLIPCHILDREN))
        for (HWND child : w->children)
            if (Window *c = win(child))
                if (isVisible(child))
                    fillSurfaceRect(*c, {0, 0, c->surfaceW, c->surfaceH}, color);
    return 1;
}

} // namespace simi

using namespace simi;

extern "C" {

HDC WINAPI GetDC(HWND hwnd)
{
    api("GetDC");
    // Counted before the failure check, so calls that are made to fail are included.
    ++g->getDCCalls;
    if (shouldFail("GetDC"))
        return nullptr;
    if (hwnd != nullptr && win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    DC d;
    d.hwnd = hwnd;
    // A null window means the screen DC. It has no surface, and the draw functions report a fault
    // when given one.
    d.screen = hwnd == nullptr;
    g->dcs.push_back(d);
    return (HDC)makeHandle(K_DC, g->dcs.size() - 1);
}

int WINAPI ReleaseDC(HWND hwnd, HDC dc)
{
    api("ReleaseDC");
    ++g->releaseDCCalls;
    if (failing("ReleaseDC"))
        return 0;
    DC *d = dcOf(dc);
    if (d == nullptr)
        return 0;
    // A mismatched window is reported, but the DC is still released, so the mistake does not also
    // show up as a leak in liveDCs.
    if (d->hwnd != hwnd)
        fault("ReleaseDC with a window that is not the DC's");
    d->alive = false;
    return 1;
}

// The rectangle is ignored: any call marks the whole window invalid. A null window invalidates the
// trees of all windows in the z-order.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *, BOOL erase)
{
    api("InvalidateRect");
    if (failing("InvalidateRect"))
        return FALSE;
    if (hwnd == nullptr) {
        for (HWND top : g->zorder)
            invalidateTree(top, erase != FALSE);
        return TRUE;
    }
    Window *w = win(hwnd);
    if (w == nullptr)
        return FALSE;
    w->invalid = true;
    // The erase request is sticky: TRUE followed by FALSE still erases at the next BeginPaint,
    // which clears it.
    w->erase = w->erase || erase != FALSE;
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps)
{
    api("BeginPaint");
    if (failing("BeginPaint")) {
        // EndPaint releases whatever hdc holds, so a handle left from an earlier paint must not
        // stay in the structure.
        if (ps != nullptr)
            ps->hdc = nullptr;
        return nullptr;
    }
    return beginPaint(hwnd, ps);
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT *ps)
{
    api("EndPaint");
    endPaint(ps);
    return TRUE;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color)
{
    api("CreateSolidBrush");
    if (shouldFail("CreateSolidBrush"))
        return nullptr;
    Brush b;
    // Drops the top byte, so a colour compares equal to the RGB values stored in a surface:
    // 0x01FF0000 becomes 0x00FF0000.
    b.color = color & 0x00FFFFFF;
    g->brushes.push_back(b);
    return (HBRUSH)makeHandle(K_BRUSH, g->brushes.size() - 1);
}

BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    api("DeleteObject");
    if (failing("DeleteObject"))
        return FALSE;
    long i = handleIndex(object, K_BRUSH, g->brushes.size());
    if (i < 0 || !g->brushes[(size_t)i].alive)
        return FALSE;
    // Deleting a stock brush succeeds but leaves it usable, as in Win32. A created brush dies
    // here, and deleting it again returns FALSE.
    if (!g->brushes[(size_t)i].stock)
        g->brushes[(size_t)i].alive = false;
    return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int index)
{
    api("GetStockObject");
    if (failing("GetStockObject"))
        return nullptr;
    if (index < 0 || index > NULL_BRUSH) {
        fault("GetStockObject(" + std::to_string(index) + ") is not modelled");
        return nullptr;
    }
    return g->stockBrushes[index];
}

int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush)
{
    api("FillRect");
    if (failing("FillRect"))
        return 0;
    DC *d = dcOf(dc);
    sim::DrawRecord r = newRecord(sim::DrawCall::FillRect, dc, d);
    r.brush = brush;
    if (rect != nullptr)
        r.rect = *rect;
    COLORREF color = 0;
    bool paints = brushColor(brush, color);
    // The record is logged whether or not the call worked, so a test can find a fill that used a
    // dead brush or DC. A forced failure returns earlier and leaves no record.
    r.result = d != nullptr && rect != nullptr && paints;
    if (d != nullptr && d->screen)
        fault("FillRect on the screen DC");
    if (r.result && r.shown)
        fillSurfaceRect(*win(d->hwnd), *rect, color);
    g->draws.push_back(r);
    return r.result;
}

BOOL WINAPI DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step,
                       HBRUSH flickerFreeBrush, UINT flags)
{
    api("DrawIconEx");
    if (failing("DrawIconEx"))
        return FALSE;
    DC *d = dcOf(dc);
    const Image *image = imageOf(icon);
    sim::DrawRecord r = newRecord(sim::DrawCall::DrawIconEx, dc, d);
    r.icon = icon;
    r.brush = flickerFreeBrush;
    r.x = x;
    r.y = y;
    r.cx = cx;
    r.cy = cy;
    r.step = step;
    r.flags = flags;
    r.result = d != nullptr && image != nullptr;
    if (d != nullptr && d->screen)
        fault("DrawIconEx on the screen DC");
    if (!r.result) {
        g->draws.push_back(r);
        return FALSE;
    }
    // An explicit size wins, then 32 for DI_DEFAULTSIZE, then the image's own size. With cx = 0
    // and no flag, a 16 pixel wide icon is drawn 16 wide.
    int width = cx != 0 ? cx : ((flags & DI_DEFAULTSIZE) ? 32 : image->info.width);
    int height = cy != 0 ? cy : ((flags & DI_DEFAULTSIZE) ? 32 : image->info.height);
    r.rect = {x, y, x + width, y + height};
    if (r.shown) {
        Window &w = *win(d->hwnd);
        COLORREF background = 0;
        bool flat = flickerFreeBrush != nullptr && brushColor(flickerFreeBrush, background);
        UINT parts = flags & DI_NORMAL;
        // Flags without DI_MASK or DI_IMAGE are treated as a normal draw, so passing 0 still shows
        // the icon.
        if (parts == 0)
            parts = DI_NORMAL;
        for (int j = 0; j < height; ++j) {
            int py = y + j;
            if (py < 0 || py >= w.surfaceH)
                continue;
            // Nearest-neighbour scaling with truncation: a 16 row image drawn 32 high maps row 31
            // to 31 * 16 / 32 = 15, so the source index stays inside the image.
            int sy = j * image->info.height / height;
            for (int i = 0; i < width; ++i) {
                int px = x + i;
                if (px < 0 || px >= w.surfaceW)
                    continue;
                int sx = i * image->info.width / width;
                size_t s = (size_t)sy * (size_t)image->info.width + (size_t)sx;
                COLORREF &dst = w.surface[(size_t)py * (size_t)w.surfaceW + (size_t)px];
                // The brush colour replaces the old pixel before the mask is applied, so
                // transparent parts show the brush and not what was there.
                if (flat)
                    dst = background;
                // A set mask bit keeps the destination and a clear one blacks it out; the colour
                // is then XORed in. Over 0x123456, a set bit with black leaves the pixel
                // unchanged, while a set bit with white inverts it to 0xEDCBA9.
                COLORREF maskColor = image->mask[s] ? RGB(255, 255, 255) : RGB(0, 0, 0);
                if (parts == DI_NORMAL)
                    dst = ((dst & maskColor) ^ image->color[s]) & 0x00FFFFFF;
                else if (parts == DI_MASK)
                    dst = maskColor;
                else
                    dst = image->color[s];
            }
        }
    }
    g->draws.push_back(r);
    return TRUE;
}

// Needs a live DC but answers for the screen whichever window the DC belongs to.
int WINAPI GetDeviceCaps(HDC dc, int index)
{
    api("GetDeviceCaps");
    if (dcOf(dc) == nullptr)
        return 0;
    switch (index) {
    case HORZRES: return g->screenW;
    case VERTRES: return g->screenH;
    case BITSPIXEL: return 32;
    default:
        fault("GetDeviceCaps(" + std::to_string(index) + ") is not modelled");
        return 0;
    }
}

int WINAPI GetSystemMetrics(int index)
{
    api("GetSystemMetrics");
    if (failing("GetSystemMetrics"))
        return 0;
    switch (index) {
    case SM_CXSCREEN: return g->screenW;
    case SM_CYSCREEN: return g->screenH;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default:
        fault("GetSystemMetrics(" + std::to_string(index) + ") is not modelled");
        return 0;
    }
}

} // extern "C"

namespace sim {

void setScreenSize(int width, int height)
{
    g->screenW = width;
    g->screenH = height;
}

// Reads straight from the surface, with NEVER_DRAWN for an unknown window or a point outside it,
// so tests need no bounds check.
COLORREF pixel(HWND hwnd, int x, int y)
{
    Window *w = anyWin(hwnd);
    if (w == nullptr || x < 0 || y < 0 || x >= w->surfaceW || y >= w->surfaceH)
        return NEVER_DRAWN;
    return w->surface[(size_t)y * (size_t)w->surfaceW + (size_t)x];
}

// Presets the pixels without a DC or a draw record, so later painting can be told apart from what
// was there.
void fillSurface(HWND hwnd, COLORREF color)
{
    if (Window *w = anyWin(hwnd))
        std::fill(w->surface.begin(), w->surface.end(), color);
}

const std::vector<DrawRecord> &drawLog()
{
    return g->draws;
}

int liveDCs()
{
    int n = 0;
    for (const DC &d : g->dcs)
        n += d.alive ? 1 : 0;
    return n;
}

// Leaves out stock brushes, which are never freed, so a program that deletes all it created gets
// 0.
int liveBrushes()
{
    int n = 0;
    for (const Brush &b : g->brushes)
        n += b.alive && !b.stock ? 1 : 0;
    return n;
}

int getDCCalls()
{
    return g->getDCCalls;
}

int releaseDCCalls()
{
    return g->releaseDCCalls;
}

} // namespace sim
