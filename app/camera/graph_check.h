// What the graph operations share: each graph step is checked, a failure traced with the step's
// own text and returned; and a graph's state read as the recording and playback states count it.
#pragma once

#include "camera/debug_trace.h"

#include <platform/media/dshow.h>

#define HR_CHECK(statement)                                                                        \
    do {                                                                                           \
        const HRESULT hr_ = (statement);                                                           \
        if (FAILED(hr_)) {                                                                         \
            DebugTrace("FAILED(hr=0x%x) in " #statement "\n", unsigned(hr_));                      \
            return hr_;                                                                            \
        }                                                                                          \
    } while (0)

// One of the graph's interfaces; null without a graph or where the graph lacks it.
template <class T> ComPtr<T> GraphInterface(IGraphBuilder* graph, REFIID iid) {
    ComPtr<T> out;
    if (graph && FAILED(graph->QueryInterface(iid, out.put_void())))
        out.reset();
    return out;
}

inline ComPtr<IMediaControl> ControlOf(IGraphBuilder* graph) {
    return GraphInterface<IMediaControl>(graph, IID_IMediaControl);
}

// The graph's state as the recording states count it; 0 while a change is still under way.
inline int GraphState(IGraphBuilder* graph, int stopped, int paused, int running) {
    const ComPtr<IMediaControl> control = ControlOf(graph);
    if (!control)
        return 0;
    OAFilterState state = State_Stopped;
    const HRESULT hr = control->GetState(100, &state);
    if (FAILED(hr) || hr == VFW_S_STATE_INTERMEDIATE)
        return 0;
    switch (state) {
    case State_Stopped:
        return stopped;
    case State_Paused:
        return paused;
    case State_Running:
        return running;
    default:
        return 0;
    }
}
