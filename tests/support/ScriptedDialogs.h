/*
 * Stands in for the program's dialogs in tests: it installs itself as the current Dialogs on
 * construction and clears that on destruction. Open-file requests wait in `opens`, with their
 * callbacks, until answerOpen. Sheets are really shown window-modal, and their callbacks fire on
 * QDialog::finished. Save panels are Panel objects that record what was set on them and hold their
 * callback until answer. Alerts and reveals are only appended to lists for the test to inspect.
 */
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "Dialogs.h"
#include "EventWait.h"

namespace brindle {

// Dialogs a test answers: each request stays open until the test answers it;
// alerts, reveals and accessories are recorded.
class ScriptedDialogs : public Dialogs {
  public:
    struct OpenRequest {
        // QPointer fields turn null when the widget or dialog is deleted, so recorded entries stay
        // readable after the objects are gone.
        QPointer<QWidget> window;
        ImportKind kind;
        bool multiple;
        QString acceptLabel;
        // Called by answerOpen with the chosen files.
        std::function<void(QList<QUrl>)> done;
    };
    struct Sheet {
        QPointer<QDialog> dialog;
        QPointer<QWidget> window;
    };
    struct Alert {
        QPointer<QWidget> window;
        BLError error;
        AlertStyle style;
    };

    class Panel : public SavePanel {
      public:
        void setAllowedExtensions(const QStringList& extensions) override { allowed = extensions; }
        QStringList allowedExtensions() const override { return allowed; }
        void setOfferedExtensions(const QStringList& extensions) override { offered = extensions; }
        QStringList offeredExtensions() const override { return offered; }
        void setStart(const QString& f, const QString& n) override {
            folder = f;
            name = n;
        }
        void setAccessory(QWidget* widget) override { accessoryWidget = widget; }
        QWidget* accessory() const override { return accessoryWidget; }
        void begin(QWidget* window, std::function<void(std::optional<QUrl>)> d) override {
            // Counts begin calls, so a test can check how often the panel was opened; each call
            // replaces the stored callback.
            ++begins;
            openOver = window;
            done = std::move(d);
        }
        // Open means a callback is held; answer clears it.
        bool isOpen() const { return bool(done); }
        // The user picks `url` (or cancels with nothing).
        void answer(std::optional<QUrl> url) {
            // The callback is moved out and cleared before it runs. The panel therefore reads as
            // closed inside the callback, and a reentrant answer finds nothing to call.
            auto d = std::move(done);
            done = nullptr;
            if (d) d(url);
        }

        QStringList allowed;
        QStringList offered;
        QString folder, name;  // where the panel was asked to start
        QPointer<QWidget> accessoryWidget;
        QPointer<QWidget> openOver;
        std::function<void(std::optional<QUrl>)> done;
        int begins = 0;
    };

    ScriptedDialogs() { Dialogs::setCurrent(this); }
    ~ScriptedDialogs() override { Dialogs::setCurrent(nullptr); }

    void openFiles(QWidget* window, ImportKind kind, bool multiple, const QString& acceptLabel,
                   std::function<void(QList<QUrl>)> done) override {
        opens.push_back({window, kind, multiple, acceptLabel, std::move(done)});
    }
    void showSheet(QDialog* dialog, QWidget* window, std::function<void(int)> done) override {
        sheets.push_back({dialog, window});
        // The single-shot connection drops after the first finished signal. With the dialog as
        // context, the connection also goes if the dialog is destroyed first.
        QObject::connect(
            dialog, &QDialog::finished, dialog,
            [done](int result) {
                if (done) done(result);
            },
            Qt::SingleShotConnection);
        // Modality is set before show, because Qt applies a modality change only when the window
        // is shown.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->show();
    }
    std::unique_ptr<SavePanel> createSavePanel() override {
        auto panel = std::make_unique<Panel>();
        // panels keeps non-owning pointers; ownership of the panel goes to the caller.
        panels.push_back(panel.get());
        return panel;
    }
    void alert(QWidget* window, const BLError& error, AlertStyle style) override {
        alerts.push_back({window, error, style});
    }
    void reveal(const QUrl& file) override { reveals.push_back(file); }

    // Answers the oldest open request; returns once the files have landed
    // in the tool that asked.
    void answerOpen(const QList<QUrl>& urls) {
        // Requests are answered oldest first and need at least one waiting. The request is removed
        // before done runs, so an open issued from inside done queues behind any others.
        auto request = std::move(opens.front());
        opens.erase(opens.begin());
        request.done(urls);
        test::waitForOpens();
    }
    // The most recently created panel, or null before any.
    Panel* panel() const { return panels.empty() ? nullptr : panels.back(); }

    std::vector<OpenRequest> opens;
    std::vector<Sheet> sheets;
    std::vector<Alert> alerts;
    std::vector<QUrl> reveals;
    std::vector<Panel*> panels;
};

}  // namespace brindle
