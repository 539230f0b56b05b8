/*
 * Keeps the markup tools' names, labels, symbols and help texts in one constant table and answers
 * lookups from it. Most functions go from an enum value through info() to a row and turn one of
 * its strings into a QString; fromRawValue() searches the other way, from stored name to tool. The
 * order of the rows is the order all() returns.
 */
#include "app/markup/PinnedImageTool.h"

namespace brovik::PinnedImageTools {

namespace {

struct ToolInfo {
    PinnedImageTool tool;
    // Changing one of these strings orphans a default already stored under it: fromRawValue() then
    // finds no row and the pinned window leaves its tool unchosen.
    const char* rawValue;
    const char* title;
    const char* symbolName;
    const char* help;
};

// clang-format off
constexpr ToolInfo tools[] = {
    {PinnedImageTool::select, "select", "Select", "cursorarrow",
     "Select an annotation, then drag to move it or adjust its appearance."},
    {PinnedImageTool::crop, "crop", "Crop", "crop",
     "Crop: drag around the area to keep, then release to crop. Undo with Ctrl+Z."},
    {PinnedImageTool::pen, "pen", "Pen", "pencil.tip", "Pen: drag to draw freehand on the image."},
    {PinnedImageTool::highlighter, "highlighter", "Highlighter", "highlighter",
     "Highlighter: drag to add a translucent stroke over part of the image."},
    {PinnedImageTool::line, "line", "Line", "line.diagonal",
     "Line: drag from the start to the end of a straight line."},
    {PinnedImageTool::arrow, "arrow", "Arrow", "arrow.up.right",
     "Arrow: drag towards the spot you want the arrow to point at."},
    {PinnedImageTool::rectangle, "rectangle", "Rectangle", "rectangle",
     "Rectangle: drag between opposite corners to outline an area."},
    {PinnedImageTool::ellipse, "ellipse", "Ellipse", "circle",
     "Ellipse: drag to draw a circle or oval around an area."},
    {PinnedImageTool::text, "text", "Text", "textformat",
     "Text: click where you want a label, then enter the text."},
    {PinnedImageTool::redact, "redact", "Redact", "rectangle.fill",
     "Redact: drag to cover private information with a solid black block. Copied and saved images "
     "contain the covered pixels."},
};
// clang-format on

const ToolInfo& info(PinnedImageTool tool) {
    // Rows are found by their tool field, not by position, so the table need not follow the enum's
    // order.
    for (const ToolInfo& entry : tools) {
        if (entry.tool == tool)
            return entry;
    }
    // Only a value without a row gets here; the first row, select, stands in so that the returned
    // reference is valid.
    return tools[0];
}

} // namespace

QList<PinnedImageTool> all() {
    QList<PinnedImageTool> result;
    for (const ToolInfo& entry : tools)
        result.append(entry.tool);
    return result;
}

QString rawValue(PinnedImageTool tool) {
    return QString::fromLatin1(info(tool).rawValue);
}

std::optional<PinnedImageTool> fromRawValue(const QString& value) {
    for (const ToolInfo& entry : tools) {
        // The comparison is exact and case-sensitive: "pen" gives the pen, while "Pen" gives none.
        if (value == QLatin1String(entry.rawValue))
            return entry.tool;
    }
    return std::nullopt;
}

QString title(PinnedImageTool tool) {
    return QString::fromLatin1(info(tool).title);
}

QString symbolName(PinnedImageTool tool) {
    return QString::fromLatin1(info(tool).symbolName);
}

QString help(PinnedImageTool tool) {
    return QString::fromUtf8(info(tool).help);
}

} // namespace brovik::PinnedImageTools
