#pragma once

#include "app/windowing/Dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace brovik::testing {

// Dialogs answered from a script: alerts by the button indices in `answers`
// (once the script has run out, as closing the alert would), folder choosers by `folders`,
// text prompts by `texts` and save choosers by `saveFiles` (each a cancel when
// its script has run out). Every request is recorded.
class ScriptedDialogs : public Dialogs {
public:
    int runAlert(const Alert& alert) override;
    std::optional<QString> chooseFolder(const FolderChoice& choice) override;
    std::optional<QString> promptForText(const TextPrompt& prompt) override;
    std::optional<QString> chooseSaveFile(const SaveChoice& choice) override;

    std::deque<int> answers;
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<QString>> texts;
    std::deque<std::optional<QString>> saveFiles;
    std::vector<Alert> alerts;
    std::vector<FolderChoice> choices;
    std::vector<TextPrompt> prompts;
    std::vector<SaveChoice> saveChoices;
    // Runs while an alert is up, before it is answered.
    std::function<void(const Alert&)> whileShown;
};

} // namespace brovik::testing
