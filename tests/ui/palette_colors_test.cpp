// Every coloured text of the window reads against its background, under a light and a dark
// palette, and keeps the hue that gives it its meaning.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QTest>
#include <cmath>

#include "window_fixture.h"

namespace {

// WCAG 2's definitions, written out here rather than taken from the window's code.
double luminance(const QColor& color) {
    // Undoes the sRGB transfer curve for one channel in the range 0 to 1, linear near black and a
    // power curve above. The channel value 0x80 is 128/255 = 0.502, and gives ((0.502 + 0.055) /
    // 1.055)^2.4, about 0.216.
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Shades also arrive here in HSL form, from shades_keep_their_hue_on_any_background, so the
    // channels are read from an RGB copy.
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// Taking the larger luminance as the numerator makes the order of the arguments irrelevant. The
// result runs from 1 for equal colours to 1.05 / 0.05 = 21 for black on white. The tests ask for
// 4.5, WCAG's AA level for normal text; #808080 on white gives 1.05 / 0.266, about 3.9, and would
// fail.
double contrast(const QColor& text, const QColor& background) {
    const double a = luminance(text);
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QPalette palette_of(const QString& name) {
    // Only "light" is compared: every other name gives the dark palette, so a misspelt row would
    // run as dark without an error.
    if (name == "light") {
        return QApplication::style()->standardPalette();
    }
    // A dark desktop theme: light text on dark grey, the log darker still.
    QPalette dark;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x23, 0x23, 0x23);
    const QColor text(0xee, 0xee, 0xee);
    // Without a colour group, setColor() fills the active, inactive and disabled groups alike, so
    // what the tests read back does not depend on whether the window has the focus.
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    return dark;
}

// The hue, in degrees, that each coloured text must keep (within kHueTolerance); grey has none.
struct Meaning {
    const char* name;
    QColor colour;
    // Degrees as QColor::hslHue() counts them; -1 marks a grey, which must then have no saturation
    // at all.
    int hue;
};
// These colours are computed during static initialisation, before main() creates the application,
// so tone_color() and heading_color() must work without one. Tone::plain has no row because its
// colour is invalid. Example of a hue: #ffa500 lies 60 * 165 / 255 = 38.8 degrees from red, hence
// 39.
const Meaning kMeanings[] = {
    {"success", brindle::tone_color(brindle::Tone::success), 120},
    {"error", brindle::tone_color(brindle::Tone::error), 0},
    {"info", brindle::tone_color(brindle::Tone::info), 240},
    {"warning", brindle::tone_color(brindle::Tone::warning), 39},
    {"command", brindle::tone_color(brindle::Tone::command), 300},
    {"detail", brindle::tone_color(brindle::Tone::detail), -1},
    {"heading", brindle::heading_color(), 240},
};
// Inclusive on both sides and measured round the circle: warning's 39 accepts 36 to 42, error's 0
// accepts 357 to 3.
constexpr int kHueTolerance = 3;

using brindle::Tone;
// Command has to stay last: colours_follow_a_change_of_palette logs these in order, adds one plain
// line, and then expects the line before the last to have the command colour.
const Tone kLogTones[] = {Tone::success, Tone::error, Tone::info, Tone::warning, Tone::command};

// A palette for the application while a test runs; the one before comes back after it.
class PaletteScope {
  public:
    // The old palette is copied in the initialiser list, before the body replaces it; the other
    // way round the destructor would restore the test's own palette.
    explicit PaletteScope(const QPalette& palette) : before(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    // A failing QVERIFY or QCOMPARE returns from the test at once, and this still runs. The tests
    // declare the scope before their TestWindow, so the window is destroyed first and the palette
    // comes back after it.
    ~PaletteScope() { QApplication::setPalette(before); }

  private:
    QPalette before;
};

// Gives for instance "#000000 on #ffffff: 21.00:1". The ratio is rounded for display only, so a
// failure may print 4.50 for a value just below the limit.
QString describe(const QColor& text, const QColor& background) {
    return QString("%1 on %2: %3:1")
        .arg(text.name(), background.name())
        .arg(contrast(text, background), 0, 'f', 2);
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// tests of the window install a palette, build a new TestWindow under it and read the colours back
// from its widgets; the last three call text_color() and tone_color() directly and need no window.
class PaletteColoursTest : public QObject {
    Q_OBJECT
  private slots:
    void labels_read_data() {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("text");
        for (const char* palette : {"light", "dark"}) {
            // These are the labels' exact texts in a newly opened window, and labels_read finds a
            // label by nothing else. A change to one of them in the window, such as the version,
            // has to be made here too.
            for (const char* text : {"Brindle GUI v1.2.5 - 2026", "Kv40x Customer Flashing tool.",
                                     "No serial ports found", "No file selected", "Ready"}) {
                QTest::addRow("%s: %s", palette, text) << QString(palette) << QString(text);
            }
        }
    }

    void labels_read() {
        QFETCH(QString, palette);
        QFETCH(QString, text);
        const PaletteScope scope(palette_of(palette));
        TestWindow window;
        QVERIFY(window.show());
        QLabel* found = nullptr;
        // The search goes through all levels below the root. It does not stop at the first match,
        // so of several labels with the same text the last one is measured.
        for (QLabel* label : window.root->findChildren<QLabel*>()) {
            if (label->text() == text) {
                found = label;
            }
        }
        // Returns from the test when no label matched, before the pointer is used.
        QVERIFY(found != nullptr);
        const QColor foreground = found->palette().color(QPalette::WindowText);
        const QColor background = found->palette().color(QPalette::Window);
        QVERIFY2(contrast(foreground, background) >= 4.5,
                 qPrintable(describe(foreground, background)));
        // The text is coloured, not the palette's own text colour.
        QVERIFY(foreground != QApplication::palette().color(QPalette::WindowText));
    }

    void status_colours_read_data() {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<Tone>("tone");
        for (const char* palette : {"light", "dark"}) {
            // Plain is included: a status without a tone of its own must reach the same contrast.
            for (const Tone tone : {Tone::success, Tone::error, Tone::info, Tone::warning,
                                    Tone::command, Tone::plain}) {
                QTest::addRow("%s: %s", palette, brindle::to_string(tone))
                    << QString(palette) << tone;
            }
        }
    }

    void status_colours_read() {
        QFETCH(QString, palette);
        QFETCH(Tone, tone);
        const PaletteScope scope(palette_of(palette));
        TestWindow window;
        QVERIFY(window.show());
        window.gui->display().update_status("Requesting boot", tone);
        auto* status = window.child<QLabel>("status_label");
        const QColor foreground = status->palette().color(QPalette::WindowText);
        const QColor background = status->palette().color(QPalette::Window);
        QVERIFY2(contrast(foreground, background) >= 4.5,
                 qPrintable(describe(foreground, background)));
    }

    void log_colours_read_data() {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<Tone>("tone");
        for (const char* palette : {"light", "dark"}) {
            for (const Tone tone : kLogTones) {
                QTest::addRow("%s: %s", palette, brindle::to_string(tone))
                    << QString(palette) << tone;
            }
            // Plain has a row of its own because such a line may carry no colour, which takes the
            // other branch in log_colours_read.
            QTest::addRow("%s: default", palette) << QString(palette) << Tone::plain;
        }
    }

    void log_colours_read() {
        QFETCH(QString, palette);
        QFETCH(Tone, tone);
        const PaletteScope scope(palette_of(palette));
        TestWindow window;
        QVERIFY(window.show());
        window.gui->display().log("Package 1 acknowledged, sending package 2", tone);
        // The window may have logged lines of its own before, so the last block is the one just
        // written. Only its first fragment is examined, which stands for the whole line.
        const QTextBlock line = window.log_view()->document()->lastBlock();
        const QTextCharFormat format = line.begin().fragment().charFormat();
        const QColor background = window.log_view()->palette().color(QPalette::Base);
        // A line without a colour of its own is drawn in the view's text colour. Asking its format
        // regardless would return an empty brush, whose colour is black, and the dark palette's
        // row would measure a colour that is not on screen.
        const QColor foreground = format.hasProperty(QTextFormat::ForegroundBrush)
                                      ? format.foreground().color()
                                      : window.log_view()->palette().color(QPalette::Text);
        QVERIFY2(contrast(foreground, background) >= 4.5,
                 qPrintable(describe(foreground, background)));
    }

    // The desktop switches from light to dark, and back, while the window is open: every coloured
    // text takes the shade for the new palette, the log's lines written before the switch too.
    void colours_follow_a_change_of_palette() {
        const PaletteScope scope(palette_of("light"));
        TestWindow window;
        QVERIFY(window.show());
        for (const Tone tone : kLogTones) {
            window.gui->display().log("Package 1 acknowledged, sending package 2", tone);
        }
        window.gui->display().log("Serial port closed", Tone::plain);
        window.gui->display().update_status("Requesting boot", Tone::warning);
        // The window opens under the light palette, so dark has to come first for both passes to
        // be real changes.
        for (const char* palette : {"dark", "light"}) {
            QApplication::setPalette(palette_of(palette));
            // The toolkit hands the new palette to the widgets from its event loop.
            QTRY_COMPARE_WITH_TIMEOUT(window.log_view()->palette().color(QPalette::Base),
                                      palette_of(palette).color(QPalette::Base), 10000);
            // Collects every unreadable text instead of stopping at the first, so a failure names
            // them all. The palettes and formats are read again on each call, which lets the macro
            // below repeat it until the list is empty.
            const auto all_read = [&] {
                QStringList poor;
                for (QLabel* label : window.root->findChildren<QLabel*>()) {
                    const QColor text = label->palette().color(QPalette::WindowText);
                    const QColor ground = label->palette().color(QPalette::Window);
                    if (contrast(text, ground) < 4.5) {
                        poor << label->text() + ": " + describe(text, ground);
                    }
                }
                const QColor base = window.log_view()->palette().color(QPalette::Base);
                const QColor plain = window.log_view()->palette().color(QPalette::Text);
                for (QTextBlock block = window.log_view()->document()->begin(); block.isValid();
                     block = block.next()) {
                    const QTextCharFormat format = block.begin().fragment().charFormat();
                    const QColor text = format.hasProperty(QTextFormat::ForegroundBrush)
                                            ? format.foreground().color()
                                            : plain;
                    if (contrast(text, base) < 4.5) {
                        poor << block.text() + ": " + describe(text, base);
                    }
                }
                return poor;
            };
            // This relies on the wait for the new base colour above: under the old palette
            // everything was already readable, and the list would be empty before anything had
            // changed.
            QTRY_COMPARE_WITH_TIMEOUT(all_read(), QStringList(), 10000);
        }
        // Back under the light palette the colours are those it started with.
        QCOMPARE(window.line_colour(window.log_lines().size() - 1 - 1), colour_name(Tone::command));
    }

    // Every colour keeps its hue on any background, from black through the greys to white
    // and on tinted ones, and reaches the contrast there.
    void shades_keep_their_hue_on_any_background_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("hue");
        for (const Meaning& meaning : kMeanings) {
            QTest::addRow("%s", meaning.name) << meaning.colour << meaning.hue;
        }
    }

    void shades_keep_their_hue_on_any_background() {
        QFETCH(QColor, colour);
        QFETCH(int, hue);
        std::vector<QColor> backgrounds;
        // Steps of 5 include both ends, 0 and 255, which makes 52 greys.
        for (int level = 0; level <= 255; level += 5) {
            backgrounds.emplace_back(level, level, level);
        }
        backgrounds.insert(backgrounds.end(), {QColor(0xfd, 0xf6, 0xe3), QColor(0x00, 0x2b, 0x36),
                                               QColor(0x28, 0x2a, 0x36), QColor(0xe0, 0xe8, 0xf0)});
        for (const QColor& background : backgrounds) {
            const QColor shade = brindle::text_color(colour, background).toHsl();
            // The limit can be reached on any background, but only just: at the worst grey, black
            // and white both give about 4.58. Near it a shade has to go almost to black or white,
            // which is why the hue check below leaves out the ends of the lightness scale.
            QVERIFY2(contrast(shade, background) >= 4.5, qPrintable(describe(shade, background)));
            // At the ends of the lightness scale a colour has no hue left to keep.
            if (hue >= 0 && shade.lightnessF() > 0.02f && shade.lightnessF() < 0.98f) {
                // Hues form a circle, so the shorter way round counts: 359 against 0 gives 359 one
                // way and 1 the other, and passes.
                const int off = std::abs(shade.hslHue() - hue);
                QVERIFY2(std::min(off, 360 - off) <= kHueTolerance,
                         qPrintable(describe(shade, background)));
            }
            if (hue < 0) {
                QCOMPARE(shade.hslSaturation(), 0);
            }
        }
    }

    // The colour of each tone and of the heading, as it reads on white.
    void colours_as_they_read_on_white_data() {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("on_white");
        QTest::addColumn<QString>("shade");
        // The order of the streamed values must follow the columns above.
        const auto row = [](const char* name, const QColor& colour, const char* on_white,
                            const char* shade) {  // shade: empty when darkened on white
            QTest::addRow("%s", name) << colour << QString(on_white) << QString(shade);
        };
        // Those that already read on white are drawn unchanged there.
        row("info", brindle::tone_color(Tone::info), "#0000ff", "#0000ff");
        row("command", brindle::tone_color(Tone::command), "#800080", "#800080");
        row("heading", brindle::heading_color(), "#00008b", "#00008b");
        row("success", brindle::tone_color(Tone::success), "#008000", "");
        row("error", brindle::tone_color(Tone::error), "#ff0000", "");
        row("warning", brindle::tone_color(Tone::warning), "#ffa500", "");
        row("detail", brindle::tone_color(Tone::detail), "#808080", "");
    }

    void colours_as_they_read_on_white() {
        QFETCH(QColor, colour);
        QFETCH(QString, on_white);
        QFETCH(QString, shade);
        QCOMPARE(colour.name(), on_white);
        // Rows without a shade check the base colour only. Their contrast on white is covered by
        // shades_keep_their_hue_on_any_background, whose greys end at 255.
        if (!shade.isEmpty()) {
            QCOMPARE(brindle::text_color(colour, Qt::white).name(), shade);
        }
    }

    void plain_text_takes_the_palette_colour() {
        // An invalid QColor means "no colour of its own", and text_color() has to hand it on as
        // invalid. Were it turned into a real colour, plain text would stop following the palette.
        QVERIFY(!brindle::tone_color(Tone::plain).isValid());
        QVERIFY(!brindle::text_color(brindle::tone_color(Tone::plain), Qt::white).isValid());
        QVERIFY(!brindle::text_color(QColor(), Qt::black).isValid());
    }
};

QTEST_MAIN(PaletteColoursTest)
#include "palette_colors_test.moc"
