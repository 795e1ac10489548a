/*
 * Checks that the sampler compares what its probe returns with the state it holds and emits
 * `changed` on a difference, not on each sample. The second half checks that samplers hang on one
 * static timer, which runs from the first sampler's construction to the last one's destruction.
 */
#include "Model/Assistant/EditorStateSampler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesk;

TEST(EditorStateSampler, WritesOnlyWhenTheStateChanges)
{
    EditorStateSampler::State editor;
    EditorStateSampler sampler([&] { return editor; });
    QSignalSpy changed(&sampler, &EditorStateSampler::changed);
    sampler.sample();
    // The probe still returns a default State, which equals the sampler's starting state, so the
    // first sample is silent.
    EXPECT_EQ(changed.count(), 0);
    editor.hasSelection = true;
    sampler.sample();
    sampler.sample();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(sampler.state().hasSelection);
    editor.noteNeedsDownload = true;
    sampler.sample();
    EXPECT_EQ(changed.count(), 2);
}

TEST(EditorStateSampler, AllSamplersShareOneTimerThatRunsWhileAnyListens)
{
    int probesA = 0;
    int probesB = 0;
    {
        EditorStateSampler a([&] {
            ++probesA;
            return EditorStateSampler::State {};
        });
        EXPECT_TRUE(EditorStateSampler::sharedTick().isActive());
        EXPECT_EQ(EditorStateSampler::sharedTick().interval(), 700);
        {
            EditorStateSampler b([&] {
                ++probesB;
                return EditorStateSampler::State {};
            });
            // Emitting the timer's own signal by hand runs the connected probes before the call
            // returns, so the test needn't wait 700 ms.
            QMetaObject::invokeMethod(&EditorStateSampler::sharedTick(), "timeout", Qt::DirectConnection);
            EXPECT_EQ(probesA, 1);
            EXPECT_EQ(probesB, 1);
        }
        EXPECT_TRUE(EditorStateSampler::sharedTick().isActive());
    }
    EXPECT_FALSE(EditorStateSampler::sharedTick().isActive());
}
