#include "tests/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace brovik::testing {

namespace {

int next(std::deque<int>& script, int whenEmpty) {
    if (script.empty())
        return whenEmpty;
    const int answer = script.front();
    script.pop_front();
    return answer;
}

// The next scripted text, none when the script says none or has ended. Only
// a text that is there is moved: moving the optional itself makes GCC 12
// warn, when optimising, of its absent text as maybe uninitialised.
std::optional<QString> next(std::deque<std::optional<QString>>& script) {
    if (script.empty())
        return std::nullopt;
    std::optional<QString> answer;
    if (script.front())
        answer.emplace(std::move(*script.front()));
    script.pop_front();
    return answer;
}

} // namespace

int ScriptedDialogs::runAlert(const Alert& alert) {
    // Every alert that destroys something keeps Return away from that button.
    if (alert.destructiveButton) {
        EXPECT_NE(defaultButton(alert), *alert.destructiveButton) << qPrintable(alert.message);
    }
    alerts.push_back(alert);
    if (whileShown)
        whileShown(alert);
    return next(answers, alert.cancelButton.value_or(0));
}

std::optional<QString> ScriptedDialogs::chooseFolder(const FolderChoice& choice) {
    choices.push_back(choice);
    return next(folders);
}

std::optional<QString> ScriptedDialogs::promptForText(const TextPrompt& prompt) {
    prompts.push_back(prompt);
    return next(texts);
}

std::optional<QString> ScriptedDialogs::chooseSaveFile(const SaveChoice& choice) {
    saveChoices.push_back(choice);
    return next(saveFiles);
}

} // namespace brovik::testing
