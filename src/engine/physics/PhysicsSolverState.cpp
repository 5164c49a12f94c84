/*
 * Lets the world keep from chipmunk's step the constraints it would divide by zero on, and stops
 * old impulses from acting again. Before each step PhysicsWorld tests its joints' constraints with
 * isSolvable, and clears a constraint's impulses before putting it back into the space. The state
 * lives in the chipmunk objects passed in, so nothing is kept here between calls.
 */
#include "engine/physics/PhysicsSolverState.h"

#include <chipmunk/chipmunk_structs.h>

#include <cmath>
#include <string_view>

// The fields below are chipmunk's private ones, laid out as this version of
// its source (Debian's package, scripts/chipmunk.pin) has them.
static_assert(CP_VERSION_MAJOR == 7 && CP_VERSION_MINOR == 0 && CP_VERSION_RELEASE == 3,
              "chipmunk's private structures are read as version 7.0.3 lays them out");
// A package revision can patch the structures without changing the three version numbers, so the
// full string is compared too.
static_assert(std::string_view(ORVANE_CHIPMUNK_SOURCE_VERSION) == "7.0.3-5",
              "chipmunk's private structures are read as Debian's 7.0.3-5 lays them out: "
              "check this file against the version pinned in scripts/chipmunk.pin");

namespace cocos2d {
namespace physics {

namespace {

bool canMove(const cpBody* body)
{
    // The cast only satisfies chipmunk's non-const getter. A dynamic body of mass 2 has inverse
    // 0.5 and passes; one of infinite mass has inverse 0 and fails.
    return cpBodyGetType(const_cast<cpBody*>(body)) == CP_BODY_TYPE_DYNAMIC && std::isfinite(body->m) &&
           body->m_inv > 0;
}

bool canTurn(const cpBody* body)
{
    // Tested apart from mass: a body of finite mass and infinite moment can move but not turn.
    return cpBodyGetType(const_cast<cpBody*>(body)) == CP_BODY_TYPE_DYNAMIC && std::isfinite(body->i) &&
           body->i_inv > 0;
}

bool turnsOnly(const cpConstraint* constraint)
{
    return cpConstraintIsGearJoint(constraint) || cpConstraintIsSimpleMotor(constraint) ||
           cpConstraintIsDampedRotarySpring(constraint) || cpConstraintIsRotaryLimitJoint(constraint) ||
           cpConstraintIsRatchetJoint(constraint);
}

} // namespace

bool isSolvable(const cpConstraint* constraint)
{
    const cpBody* a = cpConstraintGetBodyA(constraint);
    const cpBody* b = cpConstraintGetBodyB(constraint);
    // One able body is enough, because the solver adds both inverses: 0.5 + 0 can be divided by, 0
    // + 0 cannot.
    if (turnsOnly(constraint))
        return canTurn(a) || canTurn(b);
    return canMove(a) || canMove(b);
}

void clearCachedImpulses(cpConstraint* constraint)
{
    // The casts hold because each joint structure begins with its cpConstraint. Pivot and groove
    // joints store a vector, the others a number.
    if (cpConstraintIsPinJoint(constraint))
        reinterpret_cast<cpPinJoint*>(constraint)->jnAcc = 0;
    else if (cpConstraintIsSlideJoint(constraint))
        reinterpret_cast<cpSlideJoint*>(constraint)->jnAcc = 0;
    else if (cpConstraintIsPivotJoint(constraint))
        reinterpret_cast<cpPivotJoint*>(constraint)->jAcc = cpvzero;
    else if (cpConstraintIsGrooveJoint(constraint))
        reinterpret_cast<cpGrooveJoint*>(constraint)->jAcc = cpvzero;
    else if (cpConstraintIsDampedSpring(constraint))
        reinterpret_cast<cpDampedSpring*>(constraint)->jAcc = 0;
    else if (cpConstraintIsDampedRotarySpring(constraint))
        reinterpret_cast<cpDampedRotarySpring*>(constraint)->jAcc = 0;
    else if (cpConstraintIsRotaryLimitJoint(constraint))
        reinterpret_cast<cpRotaryLimitJoint*>(constraint)->jAcc = 0;
    else if (cpConstraintIsRatchetJoint(constraint))
        reinterpret_cast<cpRatchetJoint*>(constraint)->jAcc = 0;
    else if (cpConstraintIsGearJoint(constraint))
        reinterpret_cast<cpGearJoint*>(constraint)->jAcc = 0;
    else if (cpConstraintIsSimpleMotor(constraint))
        reinterpret_cast<cpSimpleMotor*>(constraint)->jAcc = 0;
}

void clearCachedImpulses(cpBody* body)
{
    body->v_bias = cpvzero;
    body->w_bias = 0;
    cpBodyEachConstraint(
        body, [](cpBody*, cpConstraint* constraint, void*) { clearCachedImpulses(constraint); }, nullptr);
    // Contacts are shared, so the body on the other side loses its stored impulses too.
    cpBodyEachArbiter(
        body,
        [](cpBody*, cpArbiter* arbiter, void*) {
            for (int i = 0; i < arbiter->count; ++i) {
                arbiter->contacts[i].jnAcc = 0;
                arbiter->contacts[i].jtAcc = 0;
                arbiter->contacts[i].jBias = 0;
            }
        },
        nullptr);
}

void holdStillVelocity(cpBody* body, cpVect, cpFloat, cpFloat)
{
    body->v = cpvzero;
    body->w = 0;
}

// Chipmunk moves bodies before it updates velocities, so this drops what the previous step's
// solver left. Position and angle are not written, and the bias is zeroed here because this
// replaces chipmunk's own function, which does so.
void holdStillPosition(cpBody* body, cpFloat)
{
    body->v = cpvzero;
    body->w = 0;
    body->v_bias = cpvzero;
    body->w_bias = 0;
}

} // namespace physics
} // namespace cocos2d
