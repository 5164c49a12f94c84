#pragma once
// The Lua helper the extension tests compare results with.

namespace extensiontest {

// show(...) turns every value into one text: strings quoted with their
// bytes other than letters, digits, punctuation and blanks escaped as
// \<decimal>, numbers with %.17g, tables by
// their sorted keys; errors as "error: <text>".
constexpr const char* kShowSource = R"lua(
  local function show1(v)
    if type(v) == "string" then
      return '"' .. v:gsub('[^%w%p ]', function(c) return string.format('\\%d', c:byte()) end) .. '"'
    elseif type(v) == "number" then
      return string.format("%.17g", v)
    elseif type(v) == "table" then
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = k end
      table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
      local out = {}
      for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. "=" .. show1(v[k]) end
      return "{" .. table.concat(out, ",") .. "}"
    end
    return tostring(v)
  end
  function show(...)
    local out = {}
    for i = 1, select('#', ...) do out[i] = show1((select(i, ...))) end
    return table.concat(out, ",")
  end
)lua";

} // namespace extensiontest
