-- The bundled scripts' status lines ("saved out.jpg"): on stdout, or on
-- stderr while stdout carries an image (OUT "-"); none under imageeng -q.
-- In a batch worker, print reaches the controller, which keeps input order.
local status = { to_stderr = false }

function status.say(text)
  if IsQuiet() then
    return
  end
  if status.to_stderr then
    io.stderr:write(text, "\n")
  else
    print(text)
  end
end

return status
