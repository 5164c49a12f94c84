#pragma once

#include <string>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace cocosbuilder {

// One key of an animated property: its time in the sequence and its value
// (a number, a boolean, or a vector of numbers for points, sizes and colours).
struct CCBKeyframe
{
    float time = 0;
    cocos2d::Value value;
};

// A named timeline of a document: how long it lasts, which sequence follows
// it, and the callbacks keyed on its time line.
class CCBSequence : public cocos2d::Ref
{
public:
    struct Callback
    {
        float time = 0;
        std::string name;
    };

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getSequenceId() const { return _sequenceId; }
    void setSequenceId(int id) { _sequenceId = id; }
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    // The sequence run when this one ends; -1 for none.
    int getChainedSequenceId() const { return _chainedSequenceId; }
    void setChainedSequenceId(int id) { _chainedSequenceId = id; }
    const std::vector<Callback>& getCallbacks() const { return _callbacks; }
    void addCallback(float time, const std::string& name) { _callbacks.push_back({time, name}); }

private:
    std::string _name;
    int _sequenceId = 0;
    float _duration = 0;
    int _chainedSequenceId = -1;
    std::vector<Callback> _callbacks;
};

// The keyframes of one property of one node within one sequence.
class CCBSequenceProperty : public cocos2d::Ref
{
public:
    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    std::vector<CCBKeyframe>& getKeyframes() { return _keyframes; }
    const std::vector<CCBKeyframe>& getKeyframes() const { return _keyframes; }

private:
    std::string _name;
    std::vector<CCBKeyframe> _keyframes;
};

} // namespace cocosbuilder
