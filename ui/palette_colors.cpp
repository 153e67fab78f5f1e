#include "ui/palette_colors.h"

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Beyond this luminance a background takes darker text; below it lighter text: there black and
// white give the same contrast.
const double kMidLuminance = std::sqrt(1.05 * 0.05) - 0.05;

}  // namespace

double relative_luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor tone_color(Tone tone) {
    switch (tone) {
        case Tone::plain:
            return {};
        case Tone::success:
            return {0x00, 0x80, 0x00};
        case Tone::error:
            return {0xff, 0x00, 0x00};
        case Tone::info:
            return {0x00, 0x00, 0xff};
        case Tone::warning:
            return {0xff, 0xa5, 0x00};
        case Tone::command:
            return {0x80, 0x00, 0x80};
        case Tone::detail:
            return {0x80, 0x80, 0x80};
    }
    return {};
}

QColor heading_color() {
    return {0x00, 0x00, 0x8b};
}

QColor text_color(const QColor& color, const QColor& background) {
    if (!color.isValid()) {
        return {};
    }
    const QColor base = color.toHsl();
    const bool darker = relative_luminance(background) > kMidLuminance;
    // Lightness in steps of 1 %, towards black or white, until the text reads. Pure black or white
    // always does beyond the middle luminance, so the walk ends there at the latest.
    const float hue = std::max(0.0f, base.hslHueF());  // grey has no hue
    QColor shade = base;
    for (int step = 1; contrast_ratio(shade, background) < kMinimumContrast; ++step) {
        const float lightness =
            std::clamp(base.lightnessF() + (darker ? -0.01f : 0.01f) * step, 0.0f, 1.0f);
        shade = QColor::fromHslF(hue, base.hslSaturationF(), lightness);
        if (lightness == 0.0f || lightness == 1.0f) {
            break;
        }
    }
    return shade.toRgb();
}

}  // namespace brindle
