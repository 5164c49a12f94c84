# The audio binding module: cc.SimpleAudioEngine and ccexp. The audio engines
# live in the platform layer.
target_link_libraries(orvane_bindings PUBLIC orvane_platform)
