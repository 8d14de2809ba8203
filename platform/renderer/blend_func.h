#pragma once
// Source and destination factors of GL blending.

namespace qv {

struct BlendFunc {
    unsigned src = 1;      // GL_ONE
    unsigned dst = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA

    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }
    bool isDisabled() const { return src == 1 && dst == 0; }

    static const BlendFunc DISABLE;                  // ONE, ZERO
    static const BlendFunc ALPHA_PREMULTIPLIED;      // ONE, ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;  // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
    static const BlendFunc ADDITIVE;                 // SRC_ALPHA, ONE
};

inline const BlendFunc BlendFunc::DISABLE{1, 0};
inline const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{1, 0x0303};
inline const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{0x0302, 0x0303};
inline const BlendFunc BlendFunc::ADDITIVE{0x0302, 1};

}  // namespace qv
