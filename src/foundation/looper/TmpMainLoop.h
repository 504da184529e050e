#pragma once

#include "foundation/looper/MainLooper.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Which hand-over to the main thread: TmpMainLoop for typed payloads that a
// run handles in batches; MainLooper for one function per post with JSON or
// pointer carries; MainThreadHandler for a Qt receiver taking QVariants.
//
// A locked list of payloads plus a looper: workers append a payload and post
// the looper; the function then runs on the thread that created this object
// and handles what it finds. Several posts may arrive before the function
// runs, so one run can see several payloads and a later run none.
// Thread rule: create it (and so its looper) on the main thread and keep it
// until no worker posts; addToTasks and takeCarrys from any thread, under the
// list's lock; getCarrys on the creating thread only, while no worker can post.
template <typename T>
class TmpMainLoop {
public:
    explicit TmpMainLoop(std::function<void()> function) { listener(std::move(function)); }

    // Creates the looper on the first call only; the function of a later call
    // is dropped, so a looper with pending runs is never replaced.
    void listener(std::function<void()> function)
    {
        if (listening) {
            return;
        }
        listening = true;
        looper = std::make_unique<MainLooper>(std::move(function));
    }

    void addToTasks(T& payload)
    {
        {
            std::lock_guard<std::mutex> lock(carrysMutex);
            carrys.push_back(payload);
        }
        // Posted after the lock is released, so the main thread never waits
        // for a poster.
        looper->addTask();
    }

    // The list itself, for the owner's thread while no worker can post.
    std::vector<T>& getCarrys() { return carrys; }

    // Moves every payload out under the lock, oldest first.
    std::vector<T> takeCarrys()
    {
        std::vector<T> taken;
        std::lock_guard<std::mutex> lock(carrysMutex);
        taken.swap(carrys);
        return taken;
    }

private:
    std::mutex carrysMutex;
    std::vector<T> carrys;
    std::unique_ptr<MainLooper> looper;
    bool listening = false;
};
