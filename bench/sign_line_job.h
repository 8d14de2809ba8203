#pragma once
// The slicing benchmarks' common input: the line "QUORVEL SIGNS 2026" scaled to 100 mm cap
// height, built as plain letter bodies of one colour into a slice job's models, every model
// in the task.

#include <algorithm>
#include <filesystem>
#include <string>

#include "builders/model3d_base.h"
#include "document/loaders/text_outliner.h"
#include "slicing/slicer_command.h"
#include "testkit/fixture_block.h"

namespace qvbench {

inline const char* const kSignLineFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The pen width the bodies are built with unless told; a job slices with the same.
inline constexpr float kSignLinePen = 0.6f;

// Volume of a closed mesh (mm³), by the signed volumes of its faces.
inline double meshVolume(const qv::BodyMesh& mesh) {
    double v = 0.0;
    for (const qv::MeshFace& f : mesh.faces) {
        const qv::Vec3& a = mesh.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const qv::Vec3& b = mesh.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const qv::Vec3& c = mesh.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
              double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
             6.0;
    }
    return v;
}

// Empty when the job's models were built; otherwise why the benchmark cannot run.
// kind: the profile kind the letters are built in (plain unless told; a steeple gets a
// roof of 5 mm).
inline std::string buildSignLineJob(qv::SliceJob& job, float pen = kSignLinePen, int kind = qv::kProfilePlain) {
    const std::string qvslicer = std::filesystem::path(QV_BINARY_DIR) / "qvslicer";
    if (!std::filesystem::exists(kSignLineFont) || !std::filesystem::exists("/usr/bin/prusa-slicer") ||
        !std::filesystem::exists(qvslicer))
        return "needs fonts-dejavu-core, prusa-slicer and the qvslicer program";
    qv::TextOutliner outliner;
    qv::OutlineSet set;
    outliner.buildTextOutlines({kSignLineFont, "QUORVEL SIGNS 2026", 72, 0}, set);
    long long lo = 1LL << 60, hi = -(1LL << 60);
    for (const auto& g : set)
        for (const auto& p : g)
            for (const auto& q : p) {
                lo = std::min<long long>(lo, q.Y);
                hi = std::max<long long>(hi, q.Y);
            }
    const double scale = 100000.0 / static_cast<double>(hi - lo);
    for (auto& g : set)
        for (auto& p : g)
            for (auto& q : p) {
                q.X = static_cast<long long>(static_cast<double>(q.X) * scale);
                q.Y = static_cast<long long>(static_cast<double>(q.Y) * scale);
            }
    qv::BodyParams params = qv::testkit::fixtureBlock();
    params.letterHeight = 20.0f;
    params.wallWidth = 1.0f;
    params.penWidth = pen;
    params.kind = kind;
    params.steepleValue = 5.0f;
    if (!qv::buildLetterModels(set, job.models, params)) return "the line did not build";
    for (auto& m : job.models)
        for (int i = 0; i < 10; ++i) {
            m.layerBands.tops[i] = 1.0f;
            m.layerBands.extruders[i] = 1;
        }
    for (std::size_t i = 0; i < job.models.size(); ++i) job.task.modelIndices.push_back(static_cast<int>(i));
    return "";
}

}  // namespace qvbench
