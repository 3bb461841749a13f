.pragma library

// What a search looks into: an item's data (its children, and the popups
// and other objects beside them), a popup's content, a menu's submenus.
function inside(object) {
    const found = Array.from(object.data || object.contentData || [])
    if (object.subMenu === undefined && typeof object.menuAt === "function") {
        for (let i = 0; i < object.count; ++i) {
            if (object.menuAt(i)) found.push(object.menuAt(i))
        }
    }
    return found
}

// The first object under `object` (itself included) that `matches`.
function first(object, matches) {
    if (!object) return null
    if (matches(object)) return object
    for (const each of inside(object)) {
        const found = first(each, matches)
        if (found) return found
    }
    return null
}

// The first object of that objectName.
function named(object, name) {
    return first(object, each => each.objectName === name)
}

// The first object whose objectName starts with `prefix`.
function startingWith(object, prefix) {
    return first(object, each => each.objectName && each.objectName.startsWith(prefix))
}
