#pragma once

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "BLError.h"

class QDialog;
class QWidget;

namespace brindle {

// What an import panel offers.
enum class ImportKind {
    Movie,     // video/*
    Audio,     // audio/*
    WavOrMp3,  // audio/x-wav (and its aliases), audio/mpeg
};

enum class AlertStyle { Sheet, ApplicationModal };

// The save panel: one per tool, reused so it keeps the user's folder.
class SavePanel {
  public:
    virtual ~SavePanel() = default;
    // The extension the name gets (the panel's only filter); may change while
    // the panel is open.
    virtual void setAllowedExtensions(const QStringList& extensions) = 0;
    virtual QStringList allowedExtensions() const = 0;
    // Every format the save offers, by extension: a typed name that ends in
    // one of them keeps it (the caller takes the format from the name), one
    // that ends in another media extension is refused with a message naming
    // these, any other gets the allowed extension. Empty: the allowed ones.
    virtual void setOfferedExtensions(const QStringList& extensions) = 0;
    virtual QStringList offeredExtensions() const = 0;
    // The folder the panel opens in and the name it suggests; an empty one
    // leaves the panel's as it was.
    virtual void setStart(const QString& folder, const QString& name) = 0;
    // Shown under the file chooser; the panel never deletes it, and an
    // earlier accessory leaves the panel (re-parented away) when replaced.
    virtual void setAccessory(QWidget* accessory) = 0;
    virtual QWidget* accessory() const = 0;
    // Opens the panel over `window` and returns at once; `done` gets the
    // chosen file, or nothing when the user cancelled.
    virtual void begin(QWidget* window, std::function<void(std::optional<QUrl>)> done) = 0;
};

// Everything the window asks the user goes through here, so tests can answer
// in place of a person. None of these calls waits for the answer.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Existing files only; `done` gets the chosen files in the panel's order,
    // or an empty list when the user cancelled.
    virtual void openFiles(QWidget* window, ImportKind kind, bool multiple,
                           const QString& acceptLabel, std::function<void(QList<QUrl>)> done) = 0;
    // Shows `dialog` window-modal over `window`; `done` gets its result code.
    virtual void showSheet(QDialog* dialog, QWidget* window, std::function<void(int)> done) = 0;
    virtual std::unique_ptr<SavePanel> createSavePanel() = 0;
    // Text: the description, else the failure reason; the details: failure
    // reason, recovery suggestion, domain and code.
    virtual void alert(QWidget* window, const BLError& error, AlertStyle style) = 0;
    // Shows the file selected in the file manager.
    virtual void reveal(const QUrl& file) = 0;

    // The dialogs in use: the real ones unless a test installed its own.
    static Dialogs& current();
    static void setCurrent(Dialogs* dialogs);  // nullptr: back to the real dialogs
};

// The real dialogs: Qt's own (non-native) file dialogs and message boxes.
class QtDialogs : public Dialogs {
  public:
    void openFiles(QWidget* window, ImportKind kind, bool multiple, const QString& acceptLabel,
                   std::function<void(QList<QUrl>)> done) override;
    void showSheet(QDialog* dialog, QWidget* window, std::function<void(int)> done) override;
    std::unique_ptr<SavePanel> createSavePanel() override;
    void alert(QWidget* window, const BLError& error, AlertStyle style) override;
    void reveal(const QUrl& file) override;

    // The name filter of an import panel: "<label> (<globs>)" from the MIME
    // database's patterns of every type of that kind.
    static QString nameFilter(ImportKind kind);
    // Main text and details of an alert for `error`.
    static QString alertText(const BLError& error);
    static QString alertDetails(const BLError& error);
};

}  // namespace brindle
