// The scene components that live above the engine layer: the engine's
// scene reader creates them by type name through the object factory.

#include "bindings/studio/CustomGUIReader.h"
#include "engine/base/ObjectFactory.h"
#include "engine/cocostudio/DocumentFields.h"
#include "engine/cocostudio/SceneReader.h"
#include "engine/cocostudio/ComAudio.h"

using namespace cocos2d;

namespace {

// {"file": sound below the scene's folder, "loop": boolean}.
bool readAudio(Component* component, const rapidjson::Value& description, const std::string& folder)
{
    auto* audio = dynamic_cast<cocostudio::ComAudio*>(component);
    if (!audio)
        return false;
    cocostudio::DocumentFields fields(description, "SceneReader", folder, "ComAudio");
    if (fields.find("file")) {
        const std::string path = fields.resource("file", folder);
        if (path.empty())
            return false;
        audio->setFile(path.c_str());
    }
    bool loop = false;
    if (fields.boolean("loop", &loop))
        audio->setLoop(loop);
    return true;
}

} // namespace

void studio_register_scene_component_types()
{
    ObjectFactory::getInstance()->registerType(
        ObjectFactory::TInfo("ComAudio", &cocostudio::ComAudio::createInstance));
    cocostudio::SceneReader::registerComponentReader("ComAudio", readAudio);
}
