# Feature -> the features it may include ("a|b"), read by
# check_include_layers.cmake. The providers that wire one feature to another
# (the account notifier, the account's sync of server changes, the browser
# controller, the Node.js tools' connection, the transfer queue, the updater)
# live in app/wiring: servers report their changes through ServerChangesSink
# and include no other feature. The edges form no cycle.
set(allowed_auth "servers")
set(allowed_browser "servers|settings|transfers")
set(allowed_console "")
set(allowed_nodejs "")
set(allowed_onboarding "")
set(allowed_servers "")
set(allowed_settings "")
set(allowed_transfers "")
set(allowed_updater "")
