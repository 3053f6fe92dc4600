/*
 * Queues each confirm or alert with its callback instead of opening a dialog, so the caller
 * continues at once and its callback runs only inside answer().
 */
#pragma once

#include "utils/notificator.h"

#include <QString>
#include <vector>

// Records the questions put to the user; the test answers them later through answer().
class FakeAlert : public AlertImpl {
public:
    struct Question {
        QString title;
        QString text;
        QString positive;
        QString negative;
        AlertCallback done;
    };

    void showConfirm(const QString& windowTitle, const QString& text,
                     const QString& positiveButtonTitle, const QString& negativeButtonTitle,
                     AlertCallback done) override {
        questions.push_back(
            {windowTitle, text, positiveButtonTitle, negativeButtonTitle, std::move(done)});
    }

    void showAlert(const QString& windowTitle, const QString& text, const QString& buttonTitle,
                   AlertCallback done) override {
        // An alert has one button, so negative stays a null string.
        questions.push_back({windowTitle, text, buttonTitle, QString(), std::move(done)});
    }

    // Answers the oldest open question.
    void answer(AlertButton button) {
        // Needs at least one open question. It leaves the list before its callback runs, since the
        // callback may ask another and grow the vector.
        Question question = std::move(questions.front());
        questions.erase(questions.begin());
        question.done(button);
    }

    std::vector<Question> questions;
};
