// The room is painted in layers into a float buffer (wall and floor lit by
// the window, then the objects front to back in painter's order), then
// darkened towards the corners, given sensor-like grain and rounded.
#include "RoomScene.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int W = static_cast<int>(kRoomSceneWidth);
constexpr int H = static_cast<int>(kRoomSceneHeight);

// Where the back wall meets the floor, and the window in the back wall.
constexpr int kFloorTop = 440;
constexpr int kWindowLeft = 560;
constexpr int kWindowRight = 800;
constexpr int kWindowTop = 70;
constexpr int kWindowBottom = 330;
constexpr int kFrame = 12;

struct Rgb {
    float r, g, b;
};

Rgb Scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }

Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

class XorShift32 {
public:
    explicit XorShift32(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Uniform in [-1, 1).
    float Signed() { return static_cast<float>(Next() >> 8) * (2.0f / 16777216.0f) - 1.0f; }

private:
    std::uint32_t m_state;
};

// Lattice value noise in [0, 1): a hash of the corner coordinates,
// interpolated with a smoothstep; `cell` is the lattice spacing in pixels.
float HashCorner(int x, int y, std::uint32_t salt)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^ salt;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return static_cast<float>(h >> 8) / 16777216.0f;
}

float ValueNoise(float x, float y, float cell, std::uint32_t salt)
{
    const float fx = x / cell;
    const float fy = y / cell;
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    float tx = fx - static_cast<float>(ix);
    float ty = fy - static_cast<float>(iy);
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    const float top = HashCorner(ix, iy, salt) + (HashCorner(ix + 1, iy, salt) - HashCorner(ix, iy, salt)) * tx;
    const float bottom =
        HashCorner(ix, iy + 1, salt) + (HashCorner(ix + 1, iy + 1, salt) - HashCorner(ix, iy + 1, salt)) * tx;
    return top + (bottom - top) * ty;
}

class Canvas {
public:
    Canvas() : m_pixels(static_cast<std::size_t>(W) * H) {}
    Rgb& At(int x, int y) { return m_pixels[static_cast<std::size_t>(y) * W + x]; }

    template <typename Shade>
    void Rect(int left, int top, int right, int bottom, Shade shade)
    {
        for (int y = top < 0 ? 0 : top; y < bottom && y < H; ++y) {
            for (int x = left < 0 ? 0 : left; x < right && x < W; ++x) {
                At(x, y) = shade(x, y, At(x, y));
            }
        }
    }

    // An ellipse with a one-pixel soft edge, so that its outline is not
    // jagged.
    template <typename Shade>
    void Ellipse(float cx, float cy, float rx, float ry, Shade shade)
    {
        for (int y = static_cast<int>(cy - ry) - 1; y <= static_cast<int>(cy + ry) + 1; ++y) {
            for (int x = static_cast<int>(cx - rx) - 1; x <= static_cast<int>(cx + rx) + 1; ++x) {
                if (x < 0 || y < 0 || x >= W || y >= H) {
                    continue;
                }
                const float dx = (static_cast<float>(x) - cx) / rx;
                const float dy = (static_cast<float>(y) - cy) / ry;
                const float edge = (1.0f - std::sqrt(dx * dx + dy * dy)) * (rx < ry ? rx : ry);
                const float cover = Clamp01(edge + 0.5f);
                if (cover > 0.0f) {
                    At(x, y) = Mix(At(x, y), shade(x, y, At(x, y)), cover);
                }
            }
        }
    }

private:
    std::vector<Rgb> m_pixels;
};

// Light reaching a point of the wall: a little ambient light plus a falloff
// from the window's centre.
float WallLight(float x, float y)
{
    const float dx = (x - 0.5f * (kWindowLeft + kWindowRight)) / 260.0f;
    const float dy = (y - 0.5f * (kWindowTop + kWindowBottom)) / 320.0f;
    return 0.07f + 0.20f / (1.0f + dx * dx + dy * dy);
}

// Light on the floor: ambient light, the glow near the window wall and the
// patch the window casts towards the viewer and to the left.
float FloorLight(float x, float y)
{
    const float depth = (y - kFloorTop) / static_cast<float>(H - kFloorTop);  // 0 at the wall, 1 in front
    const float shift = depth * 260.0f;
    const float patchLeft = kWindowLeft - shift - 20.0f * depth;
    const float patchRight = kWindowRight - shift + 40.0f * depth;
    const float patchNear = 0.15f;
    const float patchFar = 0.75f;
    float inPatch = 0.0f;
    if (x > patchLeft && x < patchRight && depth > patchNear && depth < patchFar) {
        const float side = (x - patchLeft < patchRight - x ? x - patchLeft : patchRight - x) / 6.0f;
        const float end = (depth - patchNear < patchFar - depth ? depth - patchNear : patchFar - depth) * 60.0f;
        inPatch = Clamp01(side < end ? side : end);
    }
    const float dx = (x - 0.5f * (kWindowLeft + kWindowRight)) / 420.0f;
    return 0.05f + 0.12f / (1.0f + dx * dx + 4.0f * depth * depth) + 0.30f * inPatch;
}

void PaintWallAndFloor(Canvas& canvas)
{
    const Rgb plaster{232.0f, 214.0f, 186.0f};
    const Rgb oak{190.0f, 128.0f, 78.0f};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            if (y < kFloorTop) {
                const float blotch = 0.92f + 0.16f * ValueNoise(fx, fy, 48.0f, 11u);
                canvas.At(x, y) = Scale(plaster, WallLight(fx, fy) * blotch);
            } else {
                // Boards run towards a vanishing point above the window's
                // foot; their seams are darker and their grain streaky.
                const float depth = (fy - kFloorTop + 30.0f) / static_cast<float>(H - kFloorTop + 30);
                const float u = (fx - 680.0f) / depth;
                const float board = u / 110.0f;
                const float seam = board - std::floor(board);
                const int boardIndex = static_cast<int>(std::floor(board));
                const float tone = 0.80f + 0.30f * HashCorner(boardIndex, 7, 23u);
                const float grain = 0.90f + 0.20f * ValueNoise(u * 0.5f, fy * 6.0f, 9.0f, 31u + boardIndex);
                const float darkSeam = (seam < 0.02f || seam > 0.98f) ? 0.45f : 1.0f;
                canvas.At(x, y) = Scale(oak, FloorLight(fx, fy) * tone * grain * darkSeam);
            }
        }
    }
    // Skirting board along the foot of the wall.
    canvas.Rect(0, kFloorTop - 14, W, kFloorTop, [](int x, int y, Rgb) {
        const float lit = WallLight(static_cast<float>(x), static_cast<float>(y)) * (y == kFloorTop - 14 ? 1.6f : 0.8f);
        return Scale(Rgb{200.0f, 190.0f, 175.0f}, lit);
    });
}

void PaintWindow(Canvas& canvas)
{
    // Frame and sill, the side facing the room in shadow.
    canvas.Rect(kWindowLeft - kFrame, kWindowTop - kFrame, kWindowRight + kFrame, kWindowBottom + kFrame,
                [](int, int, Rgb) {
                    return Rgb{30.0f, 26.0f, 22.0f};
                });
    canvas.Rect(kWindowLeft - 28, kWindowBottom + kFrame, kWindowRight + 28, kWindowBottom + kFrame + 10,
                [](int, int y, Rgb) {
                    return y < kWindowBottom + kFrame + 3 ? Rgb{150.0f, 145.0f, 135.0f} : Rgb{38.0f, 34.0f, 30.0f};
                });
    // Overcast sky: bluish at the top, whiter near the horizon, with soft
    // cloud banks, always within 200..250.
    canvas.Rect(kWindowLeft, kWindowTop, kWindowRight, kWindowBottom, [](int x, int y, Rgb) {
        const float t = static_cast<float>(y - kWindowTop) / static_cast<float>(kWindowBottom - kWindowTop);
        const float cloud = ValueNoise(static_cast<float>(x), static_cast<float>(y) * 2.5f, 40.0f, 5u);
        const Rgb top{226.0f, 236.0f, 250.0f};
        const Rgb horizon{232.0f, 234.0f, 235.0f};
        const Rgb sky = Mix(top, horizon, t);
        return Mix(sky, Rgb{238.0f, 238.0f, 238.0f}, 0.6f * cloud * (1.0f - 0.5f * t));
    });
    // Glazing bars.
    const int midX = (kWindowLeft + kWindowRight) / 2;
    const int midY = (kWindowTop + kWindowBottom) / 2;
    canvas.Rect(midX - 4, kWindowTop, midX + 4, kWindowBottom, [](int, int, Rgb) { return Rgb{34.0f, 30.0f, 26.0f}; });
    canvas.Rect(kWindowLeft, midY - 4, kWindowRight, midY + 4, [](int, int, Rgb) { return Rgb{34.0f, 30.0f, 26.0f}; });
}

void PaintPicture(Canvas& canvas)
{
    const int left = 120, top = 130, right = 330, bottom = 280;
    canvas.Rect(left, top, right, bottom, [](int x, int y, Rgb) {
        return Scale(Rgb{120.0f, 80.0f, 40.0f}, WallLight(static_cast<float>(x), static_cast<float>(y)));
    });
    // A dark landscape: sky, hills and a lake.
    canvas.Rect(left + 12, top + 12, right - 12, bottom - 12, [](int x, int y, Rgb) {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const float hill = 205.0f + 18.0f * ValueNoise(fx, 0.0f, 35.0f, 71u);
        Rgb c = fy < hill ? Rgb{150.0f, 170.0f, 190.0f}
                          : (fy < 245.0f ? Rgb{60.0f, 110.0f, 60.0f} : Rgb{70.0f, 90.0f, 130.0f});
        return Scale(c, WallLight(fx, fy) * (0.85f + 0.3f * ValueNoise(fx, fy, 6.0f, 73u)));
    });
}

void PaintArmchair(Canvas& canvas)
{
    const Rgb fabric{70.0f, 80.0f, 120.0f};
    auto shaded = [fabric](float k) {
        return [fabric, k](int x, int y, Rgb) {
            const float weave = 0.9f + 0.2f * ValueNoise(static_cast<float>(x), static_cast<float>(y), 3.0f, 91u);
            return Scale(fabric, k * weave);
        };
    };
    canvas.Rect(790, 300, 940, 470, shaded(0.22f));  // back
    canvas.Rect(770, 440, 960, 560, shaded(0.17f));  // seat
    canvas.Rect(760, 400, 800, 590, shaded(0.26f));  // arm towards the window, a little lit
    canvas.Rect(930, 400, 960, 590, shaded(0.12f));
    canvas.Rect(780, 560, 790, 600, [](int, int, Rgb) { return Rgb{12.0f, 9.0f, 7.0f}; });
    canvas.Rect(920, 560, 930, 600, [](int, int, Rgb) { return Rgb{12.0f, 9.0f, 7.0f}; });
}

void PaintTable(Canvas& canvas)
{
    const Rgb wood{110.0f, 70.0f, 40.0f};
    // Shadow on the floor under the table.
    canvas.Ellipse(330.0f, 585.0f, 210.0f, 30.0f, [](int, int, Rgb under) { return Scale(under, 0.55f); });
    for (int leg : {190, 450}) {
        canvas.Rect(leg, 405, leg + 16, 590,
                    [wood](int x, int, Rgb) { return Scale(wood, x % 16 < 4 ? 0.20f : 0.12f); });
    }
    for (int leg : {240, 400}) {
        canvas.Rect(leg, 405, leg + 12, 540, [wood](int, int, Rgb) { return Scale(wood, 0.08f); });
    }
    // Top: a lit front edge and a dark side.
    canvas.Rect(170, 380, 490, 392,
                [wood](int x, int, Rgb) { return Scale(wood, 0.28f + 0.10f * static_cast<float>(x - 170) / 320.0f); });
    canvas.Rect(170, 392, 490, 408, [wood](int, int, Rgb) { return Scale(wood, 0.14f); });
    // A vase with a highlight facing the window, and a book.
    canvas.Ellipse(300.0f, 345.0f, 26.0f, 36.0f, [](int x, int y, Rgb) {
        const float dx = static_cast<float>(x) - 312.0f;
        const float dy = static_cast<float>(y) - 333.0f;
        const float glint = 1.0f / (1.0f + (dx * dx + dy * dy) / 40.0f);
        return Mix(Rgb{60.0f, 22.0f, 18.0f}, Rgb{200.0f, 170.0f, 150.0f}, glint);
    });
    canvas.Rect(290, 298, 310, 318, [](int, int, Rgb) { return Rgb{40.0f, 16.0f, 12.0f}; });
    canvas.Rect(360, 366, 450, 380, [](int, int y, Rgb) {
        return y == 366 ? Rgb{90.0f, 88.0f, 80.0f} : Rgb{20.0f, 40.0f, 30.0f};
    });
}

void PaintRug(Canvas& canvas)
{
    canvas.Ellipse(560.0f, 560.0f, 170.0f, 45.0f, [](int x, int y, Rgb under) {
        const float fx = static_cast<float>(x);
        const float fy = static_cast<float>(y);
        const float light = FloorLight(fx, fy);
        const float pattern = ValueNoise(fx, fy * 3.0f, 14.0f, 101u) > 0.5f ? 1.0f : 0.75f;
        return Mix(under, Scale(Rgb{170.0f, 50.0f, 40.0f}, light * pattern), 0.9f);
    });
}

unsigned char Quantise(float v)
{
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<unsigned char>(v + 0.5f);
}

}  // namespace

std::vector<unsigned char> RenderRoomScene()
{
    Canvas canvas;
    PaintWallAndFloor(canvas);
    PaintWindow(canvas);
    PaintPicture(canvas);
    PaintRug(canvas);
    PaintTable(canvas);
    PaintArmchair(canvas);

    // Lens fall-off towards the corners, a black level of a few steps and
    // grain that grows a little with brightness, as in a real sensor.
    XorShift32 random(0x2545f491u);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(W) * H * 3);
    unsigned char* out = pixels.data();
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float dx = (static_cast<float>(x) - 0.5f * W) / (0.5f * W);
            const float dy = (static_cast<float>(y) - 0.5f * H) / (0.5f * H);
            const float falloff = 1.0f - 0.08f * (dx * dx + dy * dy);
            const Rgb c = canvas.At(x, y);
            const float base[3] = {c.r, c.g, c.b};
            for (float v : base) {
                const float lit = 4.0f + v * falloff;
                const float grain = (1.2f + lit * 0.015f) * random.Signed();
                *out++ = Quantise(lit + grain);
            }
        }
    }
    return pixels;
}
