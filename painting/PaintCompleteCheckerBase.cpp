/*
 * Turns the opaque parts of a picture into a grid of check points and removes them as the brush
 * passes, so that progress is a matter of counting. Sample fills a new record through NewData and
 * then calls Reset, which fixes the total and reads the brush size. Touches go through ToLocal
 * into Cover, which takes points from the uncovered list and, on a reverse touch, brings them back
 * from the covered list. The brush size is read only in Reset, so a changed brush counts from the
 * next Reset on.
 */
#include "painting/PaintCompleteCheckerBase.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Transform.h"
#include "engine/log/Log.h"
#include "engine/math/Rect.h"
#include "engine/render/Camera.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"

using engine::Color32;
using engine::Vector2;
using engine::Vector3;

namespace {

// Pictures are sampled in place; beyond this many pixels (a 4096 x 4096
// picture) the walk and the silhouette copy would cost more than any
// colouring page needs, so such pictures are refused.
constexpr long long kMaxSampledPixels = 4096LL * 4096LL;
// More check points than this (64 MB of them) are refused: a brush that
// small on a picture that large is a mistake, not a page.
constexpr long long kMaxCheckPoints = 8LL << 20;
// A stroke segment is walked in brush centres one brush step apart; a
// segment needing more than this is a jump (or a broken touch), not a stroke.
constexpr long long kMaxStrokeCentres = 1LL << 20;

bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Restored points raise the uncovered count again, so progress can fall as well as rise. With 200
// points at the last reset and 50 still uncovered it is 1 - 50 / 200 = 0.75.
float PaintCompleteCheckerBase::Progress() const {
    if (m_totalCount == 0) return 1.0f;
    const auto uncovered = m_checkPoints ? m_checkPoints->Count() : 0;
    return 1.0f - static_cast<float>(uncovered) / static_cast<float>(m_totalCount);
}

const std::vector<Vector2>& PaintCompleteCheckerBase::UncoveredPoints() const {
    static const std::vector<Vector2> kNone;
    return m_checkPoints ? m_checkPoints->Points() : kNone;
}

// The painter must be found first, because Reset reads the brush size from it.
void PaintCompleteCheckerBase::Start() {
    FindPainter();
    Reset();
}

// Without a list in the record, the old counts and points stay and only the brush is read anew.
void PaintCompleteCheckerBase::Reset() {
    if (std::shared_ptr<CheckPointList> data = DataPoints()) {
        // Counted before the next line, which may move the pointer away.
        m_totalCount = static_cast<int>(data->Count());
        // With a shared list, covering deletes points from the record itself, so a later reset
        // counts only what is left: of 100 points with 40 covered, the total becomes 60 and
        // Progress starts again at 0. A private copy brings back all 100.
        m_checkPoints = canResetData ? std::make_shared<CheckPointList>(*data) : std::move(data);
        m_removePoints.Clear();
    }
    Vector2 brush;
    if (!PainterBrush(brush)) return;
    if (!std::isfinite(brush.x) || !std::isfinite(brush.y) || brush.x < 0.0f || brush.y < 0.0f) {
        engine::Log::Warning(std::string("[") + CheckerName() + "] the painter's brush size is not usable (" +
                             std::to_string(brush.x) + " x " + std::to_string(brush.y) +
                             "); the brush stays as it was");
        return;
    }
    // From pixels to half-sides in local units, at 100 pixels per unit: a side of 64 pixels gives
    // 0.32.
    m_lerpSize = brush * 0.005f;
}

// Half-sides of 0.32 and 0.5 give a radius of 0.75 x 0.32 = 0.24.
float PaintCompleteCheckerBase::Radius() const { return 0.75f * std::min(m_lerpSize.x, m_lerpSize.y); }

bool PaintCompleteCheckerBase::ToLocal(Vector3 screenPos, const engine::Ref<engine::Camera>& given, Vector2& local) {
    // A missing or destroyed camera means the main camera.
    engine::Camera* camera = given ? given.Get() : engine::Camera::Main();
    if (!camera) {
        engine::Log::Warning(std::string("[") + CheckerName() + "] no camera to convert the touch; ignored");
        return false;
    }
    if (!Finite(screenPos)) {
        engine::Log::Warning(std::string("[") + CheckerName() + "] touch position is not a number; ignored");
        return false;
    }
    const Vector3 world = camera->ScreenToWorldPoint(screenPos);
    const Vector3 p = GetTransform().InverseTransformPoint(world);
    // A finite touch can still convert to a point that is not finite. Stopping it here keeps it
    // out of the stored stroke position, where it would spoil the next segment too.
    if (!Finite(p)) {
        engine::Log::Warning(std::string("[") + CheckerName() + "] touch does not meet the picture's plane; ignored");
        return false;
    }
    local = {p.x, p.y};
    return true;
}

void PaintCompleteCheckerBase::Cover(Vector2 centre, bool isReverse, bool record) {
    const float r = Radius();
    // This scratch list must start empty: without `record` nothing is written to it, and the loop
    // below would add the previous stamp's points again.
    m_moved.clear();
    if (!isReverse) {
        if (!m_checkPoints) return;
        m_checkPoints->RemoveWithin(centre, r, record ? &m_moved : nullptr);
        for (Vector2 p : m_moved) m_removePoints.Add(p);
    } else {
        // Only points in the covered list can come back; those removed by an unrecorded stroke are
        // not there.
        m_removePoints.RemoveWithin(centre, r, &m_moved);
        if (m_moved.empty()) return;
        if (!m_checkPoints) m_checkPoints = std::make_shared<CheckPointList>();
        for (Vector2 p : m_moved) m_checkPoints->Add(p);
    }
}

// A single stamp records what it covers even in a checker whose strokes do not, so a reverse stamp
// can undo it.
void PaintCompleteCheckerBase::ClickDraw(Vector3 screenPos, engine::Ref<engine::Camera> camera, bool isReverse) {
    Vector2 c;
    if (!ToLocal(screenPos, camera, c)) return;
    Cover(c, isReverse, true);
}

// Tells whether a stamp here would find a point to move: an uncovered one going forward, a covered
// one in reverse.
bool PaintCompleteCheckerBase::CheckPosValid(Vector3 screenPos, engine::Ref<engine::Camera> camera, bool isReverse) {
    Vector2 c;
    if (!ToLocal(screenPos, camera, c)) return false;
    if (isReverse) return m_removePoints.AnyWithin(c, Radius());
    return m_checkPoints && m_checkPoints->AnyWithin(c, Radius());
}

// The first touch after EndDraw only sets the start, which makes a segment of length 0 that covers
// nothing; a lone tap needs ClickDraw.
void PaintCompleteCheckerBase::StrokeTo(Vector3 screenPos, engine::Ref<engine::Camera> camera, bool isReverse) {
    Vector2 current;
    if (!ToLocal(screenPos, camera, current)) return;
    const Vector3 current3{current.x, current.y, 0.0f};
    if (!m_isDown) {
        m_isDown = true;
        m_prevMousePosition = current3;
    }
    const Vector2 prev{m_prevMousePosition.x, m_prevMousePosition.y};
    const float d = Vector2::Distance(prev, current);
    const float step = std::min(m_lerpSize.x, m_lerpSize.y);
    // Without a brush (no painter or pen at reset) nothing can be covered,
    // and a zero step would never leave the segment's start.
    if (d > 0.0f && step > 0.0f) {
        const double centres = std::ceil(static_cast<double>(d) / step);
        if (centres > static_cast<double>(kMaxStrokeCentres)) {
            engine::Log::Warning(std::string("[") + CheckerName() + "] stroke segment of " + std::to_string(d) +
                                 " units is " + std::to_string(centres) +
                                 " brush steps long; treated as a jump, nothing covered");
        } else {
            const bool record = StrokesRecordCovered();
            // Centres stop short of the end: with step 0.32 and d = 1.0 they lie at 0, 0.32, 0.64
            // and 0.96. The end point is left to the next segment, which starts there. Multiplying
            // by i keeps rounding errors from adding up.
            for (long long i = 0;; ++i) {
                const float s = static_cast<float>(i) * step;
                if (!(s < d)) break;
                Cover(prev + (current - prev) * (s / d), isReverse, record);
            }
        }
    }
    // Stored after a refused jump as well, so the stroke goes on from the new position.
    m_prevMousePosition = current3;
}

void PaintCompleteCheckerBase::SetDataByTexture(engine::Texture2D* texture, engine::Texture* penTexture,
                                                float brushScale, std::uint8_t minAlpha) {
    Sample(texture, penTexture, brushScale, minAlpha, ColorTest::None, true, nullptr);
}

// All checks come before the first write, so a failed call leaves the record, the counts and the
// silhouette as they were.
bool PaintCompleteCheckerBase::Sample(engine::Texture2D* texture, engine::Texture* penTexture, float brushScale,
                                      std::uint8_t minAlpha, ColorTest test, bool sample,
                                      std::vector<Color32>* silhouette) {
    const std::string who = std::string("[") + CheckerName() + "] ";
    if (!texture || !texture->IsAlive()) {
        engine::Log::Error(who + "no texture to sample");
        return false;
    }
    if (!texture->IsReadable()) {
        engine::Log::Error(who + "texture '" + texture->Name() + "' is not readable; nothing sampled");
        return false;
    }
    // The rows are read as Color32 below, which takes four bytes per pixel.
    if (engine::BytesPerPixel(texture->Format()) != 4) {
        engine::Log::Error(who + "texture '" + texture->Name() + "' does not hold 4 bytes per pixel; nothing sampled");
        return false;
    }
    const int width = texture->Width(), height = texture->Height();
    const long long pixels = static_cast<long long>(width) * height;
    if (pixels == 0) {
        engine::Log::Warning(who + "texture '" + texture->Name() + "' has no pixels; nothing sampled");
        return false;
    }
    if (pixels > kMaxSampledPixels) {
        engine::Log::Error(who + "texture '" + texture->Name() + "' is " + std::to_string(width) + " x " +
                           std::to_string(height) + ", more than a picture can be checked at; nothing sampled");
        return false;
    }
    // The row offsets below are worked out from the texture's width, so the view must have the
    // same size.
    const engine::SamplerView view = texture->View(0);
    if (!view.Valid() || view.width != width || view.height != height) {
        engine::Log::Error(who + "texture '" + texture->Name() + "' has no pixel data; nothing sampled");
        return false;
    }

    int gx = 1, gy = 1;
    if (sample) {
        if (!penTexture || !penTexture->IsAlive()) {
            engine::Log::Error(who + "no pen texture; nothing sampled");
            return false;
        }
        // A pen 64 pixels wide at scale 0.5 gives a node every 64 x 0.5 x 0.25 = 8 pixels.
        const float fx = static_cast<float>(penTexture->Width()) * brushScale * 0.25f;
        const float fy = static_cast<float>(penTexture->Height()) * brushScale * 0.25f;
        // The steps must be whole pixels of at least 1: a brush of at least
        // 4 x 4 pixels after scaling.
        if (!(fx >= 1.0f) || !(fy >= 1.0f) || !std::isfinite(fx) || !std::isfinite(fy)) {
            engine::Log::Error(who + "brush of " + std::to_string(penTexture->Width()) + " x " +
                               std::to_string(penTexture->Height()) + " at scale " + std::to_string(brushScale) +
                               " is under 4 pixels; nothing sampled");
            return false;
        }
        // Clamped before the cast, since converting a float beyond the int range is undefined.
        gx = static_cast<int>(std::min(fx, 65536.0f));
        gy = static_cast<int>(std::min(fy, 65536.0f));
        // Nodes per axis are rounded up: 100 pixels at step 8 give (100 + 7) / 8 = 13 columns, at
        // x = 0 to 96. This is an upper bound, as the alpha and colour tests can drop nodes.
        const long long bound = static_cast<long long>((width + gx - 1) / gx) * ((height + gy - 1) / gy);
        if (bound > kMaxCheckPoints) {
            engine::Log::Error(who + "sampling '" + texture->Name() + "' every " + std::to_string(gx) + " x " +
                               std::to_string(gy) + " pixels would give up to " + std::to_string(bound) +
                               " check points; nothing sampled");
            return false;
        }
    }

    if (silhouette) silhouette->assign(static_cast<std::size_t>(pixels), Color32(255, 255, 255, 0));
    std::vector<Vector2> points;
    const int halfW = width / 2, halfH = height / 2;
    for (int y = 0; y < height; ++y) {
        const Color32* row = view.pixels + static_cast<std::size_t>(y) * width;
        if (silhouette) {
            Color32* out = silhouette->data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                if (row[x].a > minAlpha) out[x].a = 255;
        }
        // The silhouette needs every row, so rows between grid nodes are skipped only after it is
        // written.
        if (!sample || y % gy != 0) continue;
        for (int x = 0; x < width; x += gx) {
            const Color32 c = row[x];
            if (c.a <= minAlpha) continue;
            // The colour tests decide on check points only; the silhouette goes by alpha alone.
            if (test == ColorTest::BlackLine && !(c.r <= 9 && c.g <= 9 && c.b <= 9)) continue;
            if (test == ColorTest::NotWhite && !(c.r <= 250 || c.g <= 250 || c.b <= 250)) continue;
            // In a picture 200 pixels wide, x = 0 becomes -1.0 and x = 150 becomes 0.5.
            points.push_back({static_cast<float>(x - halfW) * 0.01f, static_cast<float>(y - halfH) * 0.01f});
        }
    }
    if (sample) {
        // A record is made even when no pixel qualified; the total is then 0 and Progress gives 1.
        // Reset has to follow Assign, because it counts the list.
        CheckPointList& data = NewData({static_cast<float>(gx), static_cast<float>(gy)});
        data.Assign(std::move(points));
        Reset();
    }
    return true;
}

// The centre pivot and 100 pixels per unit match the origin and scale of the check points.
// `colors` must hold width x height entries.
std::shared_ptr<engine::Sprite> PaintCompleteCheckerBase::SilhouetteSprite(std::vector<Color32> colors, int width,
                                                                           int height,
                                                                           std::shared_ptr<engine::Texture2D>* out) {
    auto texture = std::make_shared<engine::Texture2D>(width, height, engine::TextureFormat::RGBA32, false);
    texture->SetPixels32(colors);
    texture->Apply();
    if (out) *out = texture;
    return engine::Sprite::Create(texture, engine::Rect(0, 0, static_cast<float>(width), static_cast<float>(height)),
                                  {0.5f, 0.5f}, 100.0f, 0, engine::SpriteMeshType::FullRect);
}
