-- Path questions of the bundled scripts, answered on the text of the path
-- (what is on disk is asked through the host's PathKind).
local paths = {}

-- The last name in `path`, trailing slashes ignored: "a/b.png" and "a/b/"
-- give "b.png" and "b"; "/" and "" give "" (no name).
function paths.base_name(path)
  return path:match("([^/]*)/*$")
end

-- `folder` without its trailing slashes, "/" staying "/".
function paths.strip_slashes(folder)
  local stripped = folder:gsub("/+$", "")
  return stripped == "" and "/" or stripped
end

function paths.join(folder, name)
  return folder == "/" and "/" .. name or folder .. "/" .. name
end

-- The folder a file `path` goes into: "." for a bare name.
function paths.folder_of(path)
  local folder = path:match("^(.*)/[^/]*$")
  if folder == nil then
    return "."
  end
  return folder == "" and "/" or folder
end

-- True when `path` is meant as a folder: it ends in "/" or is one.
function paths.names_folder(path)
  return path:sub(-1) == "/" or PathKind(path) == "folder"
end

return paths
