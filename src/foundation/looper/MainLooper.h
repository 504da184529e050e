#pragma once

#include "foundation/json/JsonValue.h"

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

// Which hand-over to the main thread: MainLooper for one fixed function run
// once per post, with JSON values or pointers carried along; TmpMainLoop for
// a typed payload list handled in batches; MainThreadHandler for a Qt
// receiver that wants each value as a QVariant through a queued signal.
//
// Runs one stored function on the thread the looper belongs to (the main
// thread for every looper of the program). Workers post with addTask and may
// hand values along with addCarry; each addTask causes exactly one run.
// Thread rule: addTask, addCarry and the take functions from any thread,
// under the looper's lock; getJsonValues on the looper's thread only, while
// no worker can post (nothing in the program uses it where one can).
//
// A looper must outlive every thread that may still post to it: Qt discards a
// pending run when the looper is deleted, but a post racing the deletion
// itself reaches a dead object.
class MainLooper : public QObject {
    Q_OBJECT
public:
    explicit MainLooper(std::function<void()> function, QObject* parent = nullptr);

    // Runs the function at once on the looper's own thread; from any other
    // thread the run is queued to the looper's thread and addTask returns.
    void addTask(void* carry = nullptr);

    void addCarry(void* carry);
    void addCarry(const JsonValue& value);

    // The carried values themselves. Only the looper's thread may use this,
    // and only while no worker can post; otherwise use the take functions.
    std::vector<JsonValue>& getJsonValues();

    // Moves every carried value out under the lock, oldest first.
    std::vector<JsonValue> takeJsonValues();
    // Removes the oldest carried value into out; false when none is left.
    bool takeOldestJsonValue(JsonValue& out);
    std::vector<void*> takePointerCarries();

    Q_INVOKABLE void run();

private:
    std::vector<void*> pointerCarries;
    std::vector<JsonValue> jsonCarries;
    std::mutex carryMutex;
    std::function<void()> runFunction;
};
