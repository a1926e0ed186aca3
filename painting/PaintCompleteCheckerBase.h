#pragma once
// What the three coverage checkers share. A checker mirrors the painter on
// its own object: it gets the same touches and removes the check points
// that the brush passes over; Progress is the share removed. Points are in
// the object's local units (100 pixels per unit, origin at the picture's
// centre). A point is covered by a brush centre c when it lies strictly
// closer than r = 0.75 x the smaller brush half-side.
//
// Each concrete checker names its painter and record type and says whether
// its strokes remember what they covered (so a reverse touch can restore
// it).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "painting/CheckPointList.h"

namespace engine {
class Camera;
class Sprite;
class Texture;
class Texture2D;
}  // namespace engine

class PaintCompleteCheckerBase : public engine::Behaviour {
public:
    // When true the checker covers a private copy of the record's points;
    // when false it consumes the record's own list.
    bool canResetData = false;

    // 1 - uncovered / total at the last reset; 1 when there were no points,
    // so a picture that yields none counts as done rather than never.
    float Progress() const;

    // Sampling: one check point per grid node (pen size x brush scale / 4,
    // truncated) on every pixel whose alpha exceeds minAlpha.
    void SetDataByTexture(engine::Texture2D* texture, engine::Texture* penTexture, float brushScale,
                          std::uint8_t minAlpha);

    // Restart counting from the check data; take the brush size from the painter.
    void Reset();
    // One brush stamp at a screen position: cover (or restore) the points under it.
    void ClickDraw(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}, bool isReverse = false);
    bool CheckPosValid(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera = {}, bool isReverse = false);
    void EndDraw() { m_isDown = false; }

    // State, for inspection.
    const std::vector<engine::Vector2>& UncoveredPoints() const;
    const std::vector<engine::Vector2>& CoveredPoints() const { return m_removePoints.Points(); }
    int TotalCount() const { return m_totalCount; }
    engine::Vector2 LerpSize() const { return m_lerpSize; }
    bool IsDown() const { return m_isDown; }

protected:
    // The record's list, or null without a record (or list).
    virtual std::shared_ptr<CheckPointList> DataPoints() = 0;
    // A new, empty record of the checker's type becomes the check data.
    virtual CheckPointList& NewData(engine::Vector2 gridSize) = 0;
    // The painter's brush in pixels (pen texture size x brush scale); false
    // when there is no painter or pen texture.
    virtual bool PainterBrush(engine::Vector2& size) const = 0;
    // Whether strokes put covered points in the covered list.
    virtual bool StrokesRecordCovered() const = 0;
    // For log lines.
    virtual const char* CheckerName() const = 0;

    // Continue a stroke to a screen position.
    void StrokeTo(engine::Vector3 screenPos, engine::Ref<engine::Camera> camera, bool isReverse);

    enum class ColorTest { None, BlackLine, NotWhite };
    // Samples `texture`; `silhouette` (when given) receives white pixels,
    // opaque where the alpha exceeds minAlpha. `sample` false walks without
    // making check data (silhouette only). False when nothing was done.
    bool Sample(engine::Texture2D* texture, engine::Texture* penTexture, float brushScale, std::uint8_t minAlpha,
                ColorTest test, bool sample, std::vector<engine::Color32>* silhouette);
    // The silhouette colours as a sprite of the texture's size, pivot at its centre.
    static std::shared_ptr<engine::Sprite> SilhouetteSprite(std::vector<engine::Color32> colors, int width,
                                                            int height, std::shared_ptr<engine::Texture2D>* texture);

    void Start() override;
    // The concrete checker takes its painter here.
    virtual void FindPainter() = 0;

    bool m_isDown = false;
    engine::Vector3 m_prevMousePosition;
    engine::Vector2 m_lerpSize;
    int m_totalCount = 0;

private:
    // Screen position to the object's local plane; false (logged) without a camera.
    bool ToLocal(engine::Vector3 screenPos, const engine::Ref<engine::Camera>& camera, engine::Vector2& local);
    void Cover(engine::Vector2 centre, bool isReverse, bool record);
    float Radius() const;

    // Uncovered points: the record's own list, or a private copy of it.
    std::shared_ptr<CheckPointList> m_checkPoints;
    CheckPointList m_removePoints;
    std::vector<engine::Vector2> m_moved;
};
