#pragma once

// The script delegates and data source of the extension scroll and table
// views, and the extension entry's steps that other extension classes
// provide.

#include "engine/extension/TableView.h"
#include "script/ScriptHandlerMgr.h"

struct lua_State;

// Delegate of a script's cc.ScrollView: scroll and zoom reach the handlers
// filed under the view (types 21 and 22) as a common script event.
class LuaScrollViewDelegate : public cocos2d::Ref, public cocos2d::extension::ScrollViewDelegate
{
public:
    void scrollViewDidScroll(cocos2d::extension::ScrollView* view) override;
    void scrollViewDidZoom(cocos2d::extension::ScrollView* view) override;

private:
    static void sendCommonEvent(cocos2d::extension::ScrollView* view, cocos2d::handler_type type);
};

// Delegate of a script's cc.TableView: handler types 21 to 26 under the view.
class LUA_TableViewDelegate : public cocos2d::Ref, public cocos2d::extension::TableViewDelegate
{
public:
    void scrollViewDidScroll(cocos2d::extension::ScrollView* view) override;
    void scrollViewDidZoom(cocos2d::extension::ScrollView* view) override;
    void tableCellTouched(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell) override;
    void tableCellHighlight(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell) override;
    void tableCellUnhighlight(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell) override;
    void tableCellWillRecycle(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell) override;

private:
    static void cellEvent(cocos2d::extension::TableView* table, cocos2d::extension::TableViewCell* cell,
                          cocos2d::handler_type type);
};

// Data source of a script's cc.TableView: every question is one Lua call of
// the handler under the view (types 27 to 29); no handler, a Lua error or an
// unusable answer gives zero cells, no cell or a zero size.
class LUA_TableViewDataSource : public cocos2d::Ref, public cocos2d::extension::TableViewDataSource
{
public:
    cocos2d::Size tableCellSizeForIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    cocos2d::extension::TableViewCell* tableCellAtIndex(cocos2d::extension::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(cocos2d::extension::TableView* table) override;
};

// The registrars and manual steps of the assets managers, manifests and 3D
// particle systems, in their places in the extension entry.
int lua_extension_register_AssetsManagerEx(lua_State* L);
int lua_extension_register_ParticleSystem3D(lua_State* L);
int lua_extension_register_AssetsManager(lua_State* L);
int lua_extension_register_PUParticleSystem3D(lua_State* L);
int lua_extension_register_Manifest(lua_State* L);
int lua_extension_register_EventAssetsManagerEx(lua_State* L);
int lua_extension_register_EventListenerAssetsManagerEx(lua_State* L);
void lua_extension_extend_AssetsManager(lua_State* L);
void lua_extension_extend_EventListenerAssetsManagerEx(lua_State* L);
void lua_extension_extend_ParticleSystem3D(lua_State* L);
void lua_extension_extend_ParticlePool(lua_State* L);

int lua_extension_register_all(lua_State* L);
