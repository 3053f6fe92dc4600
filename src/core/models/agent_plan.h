#pragma once

#include "models/scheme.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

// One gesture the agent carries out: every field is present and checked (see AgentPlan::parse).
struct AgentBinding {
    Gesture gesture = Gesture::swipe;
    GestureDirection direction = GestureDirection::up;
    int fingers = 3;
    GestureType type = GestureType::built_in;
    // A built-in's name, a command line for /bin/sh -c, or X keysym names joined with "+".
    QString command;

    bool sameSlot(const AgentBinding& other) const {
        return gesture == other.gesture && direction == other.direction && fingers == other.fingers;
    }
    bool operator==(const AgentBinding& other) const = default;
};

// Why a plan file could not be taken.
class AgentPlanError : public std::runtime_error {
public:
    enum class Kind {
        // No file: nothing to do yet.
        missing,
        // The file exists but cannot be read, or it is not JSON (cut short, for instance).
        unreadable,
        // JSON, but a member is missing, of the wrong type or out of range, or a slot is bound
        // twice.
        invalid,
        // Written by a newer program in a form this one does not know.
        newerVersion,
    };
    AgentPlanError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The gestures that the gesture agent carries out, as the window hands them over: a JSON file of
// ours, written whole and atomically, read by the agent whenever it changes.
//
//   {"version": 1, "bindings": [{"gesture": "swipe", "direction": "up", "fingers": 5,
//                                "type": "commandline", "command": "..."}, ...]}
//
// Names are those of the scheme form: "tap"/"swipe"/"pinch", "up"/"down"/"left"/"right"/"in"/
// "out"/"none", "built_in"/"commandline"/"shortcut". Unknown top-level members are ignored, so a
// later version 1 writer may add some; anything the agent acts on is checked strictly.
class AgentPlan {
public:
    static constexpr int currentVersion = 1;
    // Far beyond any plan (21 bindings of a few kilobytes at most): a larger file is not ours.
    static constexpr qint64 maxFileSize = 1024 * 1024;

    std::vector<AgentBinding> bindings;

    // $XDG_CONFIG_HOME/swipeloom/agent.json (default ~/.config/swipeloom/agent.json).
    static QString path();

    // Throws AgentPlanError (kind unreadable, invalid or newerVersion) naming what is wrong.
    static AgentPlan parse(const QByteArray& text);
    // Throws AgentPlanError, of kind missing when there is no file.
    static AgentPlan read(const QString& path);

    struct Conversion;
    // A scheme's bindings as a plan: each binding the plan form can hold (every field present,
    // a slot that exists, a known built-in, a command line or key names), the first one of a
    // slot bound twice. The positions of the others are listed, in order.
    static Conversion fromBindings(const GesturePropList& bindings);
    // One binding in the plan's form; absent when the plan form cannot hold it.
    static std::optional<AgentBinding> convert(const GestureProp& binding);

    OrderedJson toJson() const;
    // Four-space indent, as every file of ours.
    QByteArray toJsonText() const;
    // Replaces the file atomically, creating its folder. Throws std::runtime_error.
    void write(const QString& path) const;

    // The binding of a slot, or null.
    const AgentBinding* find(Gesture gesture, GestureDirection direction, int fingers) const;

    // Whether a direction belongs to a gesture: none for a tap, in/out for a pinch, the four
    // others for a swipe.
    static bool fits(Gesture gesture, GestureDirection direction);
};

struct AgentPlan::Conversion {
    AgentPlan plan;
    std::vector<int> leftOut;
};
