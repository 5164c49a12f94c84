#pragma once
// A Lua text defining classChainProblems(): walks every class the binding
// core registered and returns "<n> classes: " followed by what is wrong, one
// "; "-separated entry per fault: a base never declared, a base missing from
// the class's metatable chain, or a base whose objects live in another box.

inline const char* const kClassChainWalk = R"lua(
function classChainProblems()
    local registry = debug.getregistry()
    local supers = registry.tolua_super
    local problems, classes = {}, 0
    for name, mt in pairs(registry) do
        if type(name) == "string" and type(mt) == "table" and registry[mt] == name and name:sub(1, 6) ~= "const " then
            classes = classes + 1
            local chain, m, depth = {}, getmetatable(mt), 0
            while m and depth < 64 do
                chain[m] = true
                m, depth = getmetatable(m), depth + 1
            end
            for base in pairs(supers[mt] or {}) do
                -- ccs.ProcessBase is a base that no registrar defines, by design.
                if base:sub(1, 6) ~= "const " and base ~= "ccs.ProcessBase" then
                    local bmt = registry[base]
                    if type(bmt) ~= "table" then
                        problems[#problems + 1] = name .. ": base " .. base .. " never declared"
                    elseif not chain[bmt] then
                        problems[#problems + 1] = name .. ": " .. base .. " not in its metatable chain"
                    elseif rawget(bmt, "tolua_ubox") ~= rawget(mt, "tolua_ubox") then
                        problems[#problems + 1] = name .. ": objects in another box than " .. base .. "'s"
                    end
                end
            end
        end
    end
    table.sort(problems)
    return classes .. " classes: " .. table.concat(problems, "; ")
end
)lua";
