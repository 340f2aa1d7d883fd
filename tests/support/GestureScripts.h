#pragma once

// Gestures on the canvas written as scripts, and what the desktop window makes of each step:
// the line it sends, whether it is dragging, and its two rubber bands. Shared by the tests
// that hold the browser page's module to the desktop's gestures.
//
// A script is steps separated by ';':
//   choose TOOL BOX PEN FILL   tool 0..3, palette box 1..16, pen 0 thin 1 medium 2 thick,
//                              fill 0 or 1; chosen as the user clicks them
//   press BUTTON X Y | move BUTTONS X Y | release BUTTON X Y | key CODE
#include "canvas/Canvas.h"
#include "canvas/GestureController.h"
#include "canvas/ToolState.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct GestureStep
{
    QString verb;
    int number = 0; // tool, button(s) or key code
    float x = 0, y = 0;
    int box = 1, pen = 0;
    bool fill = false;
};

struct GestureScript
{
    const char *name;
    const char *steps;
};

// What a step left behind.
struct GestureOutcome
{
    QByteArray line; // the line sent during the step, with its CR LF; empty when none
    bool dragging = false;
    LinePreview lineOutline;
    ShapePreview shapeOutline;
};

inline QList<GestureStep> parsedSteps(const char *script)
{
    QList<GestureStep> steps;
    for (const QString &text : QString::fromLatin1(script).split(QLatin1Char(';'))) {
        const QStringList words = text.simplified().split(QLatin1Char(' '));
        GestureStep step;
        step.verb = words.value(0);
        step.number = words.value(1).toInt();
        if (step.verb == QLatin1String("choose")) {
            step.box = words.value(2).toInt();
            step.pen = words.value(3).toInt();
            step.fill = words.value(4) == QLatin1String("1");
        } else {
            step.x = words.value(2).toFloat();
            step.y = words.value(3).toFloat();
        }
        steps << step;
    }
    return steps;
}

inline int penWidthOf(int pen)
{
    return pen == 2 ? 10 : pen == 1 ? 5 : 1;
}

// The colour value a choose step picks, as the module is told it.
inline quint32 colourOf(const GestureStep &step)
{
    return ToolState::PaletteColour(step.box);
}

// Every step of a script on the desktop window's canvas, tools and gesture controller.
inline QList<GestureOutcome> desktopOutcomes(const QList<GestureStep> &steps)
{
    Canvas canvas;
    ToolState tools(canvas);
    QByteArray sent;
    GestureController gestures(canvas, tools, [&](const QByteArray &line) { sent += line; });
    QList<GestureOutcome> outcomes;
    for (const GestureStep &step : steps) {
        sent.clear();
        if (step.verb == QLatin1String("choose")) {
            tools.picTool_Click(step.number);
            tools.picColor_Click(step.box);
            if (step.pen == 0)
                tools.menuLineS_Click();
            else if (step.pen == 1)
                tools.menuLineM_Click();
            else
                tools.menuLineL_Click();
            if (tools.boxFill() != step.fill)
                tools.manuBoxF_Click();
        } else if (step.verb == QLatin1String("press")) {
            gestures.MouseDown(step.number, step.x, step.y);
        } else if (step.verb == QLatin1String("move")) {
            gestures.MouseMove(step.number, step.x, step.y);
        } else if (step.verb == QLatin1String("release")) {
            gestures.MouseUp(step.number, step.x, step.y);
        } else if (step.verb == QLatin1String("key")) {
            gestures.KeyPress(step.number);
        }
        outcomes << GestureOutcome{sent, gestures.Dragging(), canvas.SelectLine(),
                                   canvas.SelectShape()};
    }
    return outcomes;
}

inline QList<GestureScript> gestureScripts()
{
    return {
        {"freehand, halves and fractions",
         "press 1 10.5 7.5; move 1 12.5 7.5; move 1 20 8.25; move 1 -3.5 -4; release 1 -3.5 -4"},
        {"freehand through the corner",
         "choose 0 6 1 0; press 1 3 3; move 1 2 2; move 1 0 0; move 1 3 0; release 1 3 0"},
        {"freehand far off the canvas",
         "choose 0 9 2 0; press 1 400 200; move 1 1000000 -2000000000; move 1 -3e10 5e9;"
         "move 1 470.5 260.5; release 1 470.5 260.5"},
        {"freehand, a new press starts a new stroke",
         "press 1 10 10; move 1 15 10; release 1 15 10; move 0 100 100; press 1 100 100;"
         "move 1 100 101"},
        {"freehand stopped by Esc", "press 1 10 10; move 1 20 10; key 27; move 1 30 10"},
        {"line, medium, fractions",
         "choose 1 5 1 0; press 1 10 200; move 1 150.25 100.75; move 1 300 20; release 1 1 1"},
        {"line, click without a move", "choose 1 9 2 0; press 1 70 70; release 1 70 70"},
        {"line, negative and large ends",
         "choose 1 14 0 0; press 1 -40.5 300.5; move 1 16777217 -2147483648; release 1 0 0"},
        {"line cancelled by Esc",
         "choose 1 3 0 0; press 1 20 20; move 1 90 60; key 13; key 27; move 1 95 60;"
         "release 1 95 60"},
        {"line cancelled by two buttons",
         "choose 1 3 0 0; press 1 10 10; move 3 60 50; move 1 70 50; release 1 70 50"},
        {"ellipse, thick", "choose 2 14 2 0; press 1 85 66; move 1 100 80; move 1 127 94;"
                           "release 1 127 94"},
        {"ellipse, taller than wide",
         "choose 2 15 0 0; press 1 200 100; move 1 205 112; move 1 205 111; release 1 205 111"},
        {"ellipse, fractions", "choose 2 2 1 0; press 1 20.5 30.25; move 1 51.75 44.5;"
                               "release 1 51.75 44.5"},
        {"ellipse, large", "choose 2 7 0 0; press 1 -1000 -3000.5; move 1 3000000 5e8;"
                           "release 1 3000000 5e8"},
        {"ellipse without height, nothing sent",
         "choose 2 4 0 0; press 1 50 50; move 1 60 50; release 1 60 50"},
        {"ellipse one pixel wide, nothing sent",
         "choose 2 4 0 0; press 1 50 50; move 1 51 60; release 1 51 60"},
        {"ellipse up and left, nothing sent",
         "choose 2 4 0 0; press 1 50 50; move 1 40 40; release 1 40 40"},
        {"box, filled, thick", "choose 3 6 2 1; press 1 5 6; move 1 20 10; move 1 35 26;"
                               "release 1 35 26"},
        {"box, outline, medium", "choose 3 6 1 0; press 1 5 6; move 1 35 26; release 1 35 26"},
        {"box, one pixel", "choose 3 14 0 0; press 1 50 50; move 1 40 60.5; move 1 60 40;"
                           "move 1 51 51; release 1 51 51"},
        {"box, fractions and large",
         "choose 3 10 0 1; press 1 0.5 -20.25; move 1 1e7 3e9; release 1 1e7 3e9"},
        {"box, fill chosen during the drag",
         "choose 3 12 0 0; press 1 40 30; move 1 141 81; choose 3 12 0 1; release 1 141 81"},
        {"box cancelled by the right button",
         "choose 3 2 0 1; press 1 10 10; move 1 60 50; press 2 60 50; release 1 60 50"},
        {"box, a second release repeats on the outline",
         "choose 3 2 0 0; press 1 5 6; move 1 35 26; release 1 35 26; release 1 35 26"},
        {"tool changed during a drag",
         "choose 1 8 0 0; press 1 10 10; move 1 40 40; choose 3 8 0 1; move 1 50 45;"
         "release 1 50 45"},
        {"a move without the button ends the drag",
         "choose 2 11 0 0; move 0 5 5; press 1 10 10; move 1 40 40; release 1 40 40;"
         "move 0 45 45; release 1 45 45"},
    };
}

// The steps as the node check reads them.
inline QJsonArray stepsJson(const QList<GestureStep> &steps)
{
    QJsonArray array;
    for (const GestureStep &step : steps) {
        QJsonObject object{{"verb", step.verb}, {"number", step.number}};
        if (step.verb == QLatin1String("choose")) {
            object.insert("colour", double(colourOf(step)));
            object.insert("penWidth", penWidthOf(step.pen));
            object.insert("fill", step.fill);
        } else {
            object.insert("x", double(step.x));
            object.insert("y", double(step.y));
        }
        array.append(object);
    }
    return array;
}

// An outcome as the module reports it: the line, dragging, the line outline (shown, ends,
// colour) and the shape outline (0 hidden, 1 oval, 2 rectangle; corner, size, colour).
inline QJsonObject outcomeJson(const GestureOutcome &outcome)
{
    const LinePreview &l = outcome.lineOutline;
    const ShapePreview &s = outcome.shapeOutline;
    const int shapeShown = !s.Visible ? 0 : s.Shape == ShapePreview::Oval ? 1 : 2;
    return {{"line", QString::fromLatin1(outcome.line)},
            {"dragging", outcome.dragging},
            {"lineOutline", QJsonArray{l.Visible ? 1 : 0, double(l.X1), double(l.Y1), double(l.X2),
                                       double(l.Y2), double(l.BorderColor)}},
            {"shapeOutline", QJsonArray{shapeShown, double(s.Left), double(s.Top), double(s.Width),
                                        double(s.Height), double(s.BorderColor)}}};
}
