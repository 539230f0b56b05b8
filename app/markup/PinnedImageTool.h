#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace brovik {

// The tools of the image markup editor, in the order the toolbar shows them.
// Having no tool active is an empty std::optional<PinnedImageTool>.
enum class PinnedImageTool { select, crop, pen, highlighter, line, arrow, rectangle, ellipse, text, redact };

namespace PinnedImageTools {

// Every tool, in toolbar order.
QList<PinnedImageTool> all();
// The stored name of a tool ("select", "crop", …), kept in the default-tool setting.
QString rawValue(PinnedImageTool tool);
// The tool a stored name stands for; none for any other string.
std::optional<PinnedImageTool> fromRawValue(const QString& rawValue);
// The button label ("Select", "Crop", …).
QString title(PinnedImageTool tool);
// The name of the tool's symbol, which the toolbar maps to an icon.
QString symbolName(PinnedImageTool tool);
// The tool's tooltip.
QString help(PinnedImageTool tool);

} // namespace PinnedImageTools

} // namespace brovik
