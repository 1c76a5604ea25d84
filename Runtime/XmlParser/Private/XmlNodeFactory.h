#pragma once

#include "XmlNode.h"

// The document model's private access to nodes: creation and destruction for the tree builder, and
// member access for the builder and white-box tests. Everything here is inline. Create and Destroy
// are for library code only, so that a node's new and delete are both the library's operators;
// tests hand trees to a document to have them destroyed.
struct FXmlNodeFactory
{
	// A zero-initialised node on the heap: no children, attributes, tag or content; no next sibling.
	static FXmlNode* Create() { return new FXmlNode(); }

	// Destroys Node and its whole subtree (null is allowed).
	static void Destroy(FXmlNode* Node) { delete Node; }

	// FXmlNode::Delete: destroys every descendant of Node, which keeps its other members.
	static void DeleteChildren(FXmlNode& Node) { Node.Delete(); }

	static TArray<FXmlNode*>& Children(FXmlNode& Node) { return Node.Children; }
	static TArray<FXmlAttribute>& Attributes(FXmlNode& Node) { return Node.Attributes; }
	static FString& Tag(FXmlNode& Node) { return Node.Tag; }
	static FString& Content(FXmlNode& Node) { return Node.Content; }
	static FXmlNode*& NextNode(FXmlNode& Node) { return Node.NextNode; }
};
