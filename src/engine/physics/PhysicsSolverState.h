#pragma once

// What chipmunk's solver can solve, and what it carries from one step to the
// next (internal to the physics module).

#include <chipmunk/chipmunk.h>

namespace cocos2d {
namespace physics {

// Chipmunk divides by what the bodies of a constraint can take up: a joint
// that turns (gear, motor, rotary spring, rotary limit, ratchet) needs a body
// that can turn, the others a body that can move. Without one, the step
// turns velocities into NaN.
bool isSolvable(const cpConstraint* constraint);

// Forgets the impulses chipmunk applies again at the start of the next step
// (a constraint's, or those of a body's contacts and constraints, with its
// own bias velocities): after a body was stopped they would push it again.
void clearCachedImpulses(cpConstraint* constraint);
void clearCachedImpulses(cpBody* body);

// The update functions of a body held where it is: no gravity, contact or
// bias velocity moves or turns it.
void holdStillVelocity(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt);
void holdStillPosition(cpBody* body, cpFloat dt);

} // namespace physics
} // namespace cocos2d
